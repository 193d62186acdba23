/*
 * Builds complete HTML pages as strings from values the caller passes in, without touching the
 * store. Both pages start with the shared head and then append their body piece by piece. The
 * gallery sorts its entries, sorts them into groups by game and writes one section per group.
 * Names, file names, times and MIME types are escaped at the point where they are appended.
 */
#include "cmd/framehold-media/pages.h"

#include <algorithm>
#include <map>

#include "internal/common/text.h"

namespace framehold::media {
namespace {

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>%TITLE%</title><style>"
    "body{font-family:sans-serif;margin:2em;max-width:60em}"
    "figure{display:inline-block;margin:0 1em 1em 0;width:14em;vertical-align:top}"
    "img{max-width:14em;max-height:9em;border:1px solid #ccc}"
    "figcaption{font-size:.8em;word-break:break-all}"
    "progress{width:20em}"
    "</style></head><body>\n";

std::string Head(std::string_view title) {
  std::string h(kHead);
  // The 7 is the length of "%TITLE%"; the placeholder must stay in kHead, since the result of find
  // is used unchecked.
  h.replace(h.find("%TITLE%"), 7, common::EscapeHtml(title));
  return h;
}

// The returned text is both the grouping key and the heading, so entries with equal text share a
// section.
std::string Group(const Entry& e) {
  if (!e.gameName.empty()) return e.gameName;
  if (!e.gameLabelID.empty()) return "label " + e.gameLabelID;
  return "no game";
}

}  // namespace

// Takes the entries by value because it reorders them; entries with equal times keep the order
// they came in.
std::string GalleryPage(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.sortTime > b.sortTime; });
  // Groups in the order of their newest entry; entries stay newest first.
  std::vector<std::string> order;
  // The pointers refer to elements of entries, which must not be reordered or resized from here
  // on. The map sorts by name, so order keeps the sequence of sections: times 30 (A), 20 (B), 10
  // (A) give A with 30 and 10, then B.
  std::map<std::string, std::vector<const Entry*>> groups;
  for (const Entry& e : entries) {
    auto [it, fresh] = groups.try_emplace(Group(e));
    if (fresh) order.push_back(it->first);
    it->second.push_back(&e);
  }
  std::string html = Head("Gallery");
  html += "<h1>Gallery</h1>\n";
  if (entries.empty()) html += "<p>No media stored yet.</p>\n";
  for (const std::string& name : order) {
    html += "<section><h2>" + common::EscapeHtml(name) + "</h2>\n";
    for (const Entry* e : groups[name]) {
      // Shows the capture time if there is one, else the upload time.
      const std::string when = e->capturedAt.empty() ? e->createdAt : e->capturedAt;
      html += "<figure>";
      if (e->mediaType == "image") {
        html += "<a href=\"/media/" + e->id + "\"><img src=\"/media/" + e->id + "\" alt=\"" +
                common::EscapeHtml(e->filename) + "\" loading=\"lazy\"></a>";
      } else {
        html += "<a href=\"/media/" + e->id + "\">" + common::EscapeHtml(e->mimeType) + "</a>";
      }
      html += "<figcaption>" + common::EscapeHtml(e->filename) + "<br>" + common::EscapeHtml(when) +
              "<br>" + std::to_string(e->sizeBytes) + " bytes</figcaption></figure>\n";
    }
    html += "</section>\n";
  }
  html += "</body></html>\n";
  return html;
}

std::string BillingPage(std::int64_t used, std::int64_t limit, std::string_view tier,
                        bool allowVideo) {
  std::string html = Head("Billing");
  html += "<h1>Billing</h1>\n<p>Plan: " + common::EscapeHtml(tier) + "</p>\n";
  html +=
      "<p>Storage: " + std::to_string(used) + " of " + std::to_string(limit) + " bytes used</p>\n";
  // Stored bytes can exceed the limit when the service is restarted with a lower one. With 150
  // used of 100, the text above shows 150 but the bar's value is held at 100.
  html += "<p><progress max=\"" + std::to_string(limit) + "\" value=\"" +
          std::to_string(std::min(used, limit)) + "\"></progress></p>\n";
  html += std::string("<p>Video uploads: ") + (allowVideo ? "allowed" : "not allowed") + "</p>\n";
  html += "<p>This is the local media service for development; there is nothing to buy.</p>\n";
  html += "</body></html>\n";
  return html;
}

}  // namespace framehold::media
