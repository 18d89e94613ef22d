#include "readers/list_archive.h"

#include "core/entry_path.h"
#include "readers/layout.h"

namespace kavix {

ListingRequest ListingRequestFor(const Archive& session) {
  ListingRequest request;
  request.archive = session.ArchiveSource();
  request.archiveName = session.bareName;
  if (session.layout && session.layout->KeepsTableApart() && !session.tableFileName.empty())
    request.tableFile = session.TableFilePath();
  request.indexLog = session.PathOf(session.bareName + ".log");
  request.isoNames = session.isoNames;
  request.nameEncoding = session.nameEncoding;
  request.memberForm = session.memberForm;
  return request;
}

EntryList TakeListing(Archive& session, Listing& listing) {
  session.listedArchive = listing.archiveStamp;
  session.listedTableFile = listing.tableFileStamp;
  if (listing.count) session.entryCount = *listing.count;
  session.listingDamaged = listing.damaged;
  session.relinkRefusal = listing.relinkRefusal;
  session.membersAsContents = listing.membersAsContents;
  session.tableReads = std::move(listing.tableReads);
  return std::move(listing.entries);
}

bool TableFileIsArchive(const Archive& session) {
  // Identities, not names: a link or another path can name the same file.
  const auto table = IdOf(session.TableFilePath());
  return table && table == IdOf(session.PathOf(session.bareName));
}

Listing ListArchive(const Layout& layout, const ListingRequest& request) {
  Listing listing;
  layout.list(request, listing);
  // Before paths are given: a name is split into folders at the separators of its text.
  if (!listing.namesAreText)
    listing.entries.DecodeNames(request.nameEncoding == NameEncoding::kAuto && listing.nameEncoding
                                    ? *listing.nameEncoding
                                    : request.nameEncoding,
                                listing.nameFallback);
  // Paths are given in the layout's order, before any sorting, so a row keeps its file whatever
  // the order shown, and the rebuilt archive's rows find the same files.
  if (request.paths) AssignEntryPaths(listing.entries);
  return listing;
}

}  // namespace kavix
