/*
 * Opens a layout's separate table file and hands it, with a ReaderRun whose IndexLog sits beside
 * that file, to the layout's listing function; sector tables use one such function here.
 */
#include "readers/table_file.h"

#include <algorithm>

namespace kavix {

namespace {
// Rows count from 1, whatever the IndexLog's names count from.
const MadeUpNames kSectorRowNames = {"File-", 3, ".dat", 1};
}  // namespace

void ListTableFile(const ListingRequest& request, Listing& listing, ReaderRules rules,
                   const std::function<void(ReaderRun& run, BinaryReader& table,
                                            const std::string& tableName)>& list) {
  const std::filesystem::path& path = request.tableFile;
  const std::string name = path.filename().string();
  BinaryReader table;
  // No ReaderRun is made on this path, so the listing holds only this message and no IndexLog is
  // written.
  if (path.empty() || !table.Open(path)) {
    listing.message = "Error Opening " + name + ": " + FailureReason(table.Error());
    return;
  }
  // Named after the table file and written beside it, wherever the archive lies.
  ReaderRun run(
      request, listing, rules,
      request.indexLog.empty() ? std::filesystem::path() : path.parent_path() / (name + ".log"));
  run.ListsTableFile(table);
  list(run, table, name);
}

void ListSectorTable(const ListingRequest& request, Listing& listing, const SectorTable& sectors) {
  ListTableFile(
      request, listing, {}, [&](ReaderRun& run, BinaryReader& table, const std::string& name) {
        run.SetCount(sectors.count);
        run.MakesUpNames(kSectorRowNames, sectors.logNames);
        // The reservation is capped by what the file can hold: a 100-byte table reserves at most
        // 12 rows.
        run.Reserve(std::min<std::uint64_t>(sectors.count, table.Length() / kSectorRecord));
        for (std::uint32_t k = 0; k < sectors.count; ++k) {
          const std::uint64_t pos = sectors.offset + kSectorRecord * k;
          const auto startSector = table.U32LE(pos);
          const auto size = table.U32LE(pos + 4);
          if (!startSector || !size) {
            run.Damaged(name, "its sector table runs past the end of the file");
            return;
          }
          // Start sector 3 becomes byte 6144; it is widened to 64 bits before the multiplication.
          run.AddMadeUp(k, std::uint64_t{*startSector} * kSectorBytes, *size, pos);
        }
      });
}

}  // namespace kavix
