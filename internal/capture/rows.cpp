#include "internal/capture/rows.h"

#include <algorithm>
#include <utility>

namespace framehold::capture {
namespace {

class MemoryReader final : public StripReader {
 public:
  MemoryReader(const Pixels& p, std::uint32_t first, std::uint32_t last, std::uint32_t strip)
      : p_(p), y_(first), last_(last), strip_(strip == 0 ? last - first : strip) {}

  common::Result<Pixels> Next() override {
    Pixels s = p_;
    s.height = std::min(strip_, last_ - y_);
    s.data = p_.data + std::size_t{y_} * p_.stride;
    y_ += s.height;
    return s;
  }

 private:
  Pixels p_;
  std::uint32_t y_, last_, strip_;
};

class MemorySource final : public RowSource {
 public:
  MemorySource(const Pixels& p, std::shared_ptr<const void> owner, std::uint32_t strip)
      : p_(p), owner_(std::move(owner)), strip_(strip) {}

  std::uint32_t Width() const override { return p_.width; }
  std::uint32_t Height() const override { return p_.height; }

  common::Result<std::unique_ptr<StripReader>> Band(std::uint32_t first,
                                                    std::uint32_t last) override {
    if (first >= last || last > p_.height) return common::Fail("no such rows");
    return std::make_unique<MemoryReader>(p_, first, last, strip_);
  }

 private:
  Pixels p_;
  std::shared_ptr<const void> owner_;
  std::uint32_t strip_;
};

}  // namespace

std::unique_ptr<RowSource> MemoryRows(const Pixels& pixels, std::shared_ptr<const void> owner,
                                      std::uint32_t strip_rows) {
  return std::make_unique<MemorySource>(pixels, std::move(owner), strip_rows);
}

}  // namespace framehold::capture
