#include "readers/list_archive.h"

#include "core/entry_path.h"
#include "readers/layout.h"

namespace kavix {

Listing ListArchive(const Layout& layout, const ListingRequest& request) {
  Listing listing;
  layout.reader(request, listing);
  // Paths are given in the layout's order, before any sorting, so a row keeps its file whatever
  // the order shown, and the rebuilt archive's rows find the same files.
  AssignEntryPaths(listing.entries);
  return listing;
}

}  // namespace kavix
