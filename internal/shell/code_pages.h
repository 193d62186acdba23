// Handing back the code pages of libraries that only a released part used.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace framehold::shell {

// Drops this process's mappings of the pages of loaded libraries whose file
// name contains one of `libraries`, where doing so loses nothing: read-only
// mappings (code, read-only data) none of whose pages were ever copied on
// write. The pages stay in the page cache; touching them again faults them
// back in from there. Best effort: what cannot be read or dropped is left as
// it is. Returns the bytes that were resident in the mappings dropped.
std::size_t ReleaseCodePages(std::initializer_list<std::string_view> libraries);

}  // namespace framehold::shell
