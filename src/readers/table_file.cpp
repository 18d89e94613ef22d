#include "readers/table_file.h"

#include <algorithm>
#include <cstdio>

namespace kavix {

namespace {
constexpr std::uint64_t kSectorRecord = 8;

std::string NumberedName(const char* format, std::uint32_t number) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int>(number));
  return text;
}
}  // namespace

void ListTableFile(const ListingRequest& request, Listing& listing, ReaderRules rules,
                   const std::function<void(ReaderRun& run, BinaryReader& table,
                                            const std::string& tableName)>& list) {
  const std::filesystem::path& path = request.tableFile;
  const std::string name = path.filename().string();
  BinaryReader table;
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
        run.NumberedNames("File-", 3, ".dat");
        run.Reserve(std::min<std::uint64_t>(sectors.count, table.Length() / kSectorRecord));
        for (std::uint32_t k = 0; k < sectors.count; ++k) {
          const std::uint64_t pos = sectors.offset + kSectorRecord * k;
          const auto startSector = table.U32LE(pos);
          const auto size = table.U32LE(pos + 4);
          if (!startSector || !size) {
            run.Damaged(name, "its sector table runs past the end of the file");
            return;
          }
          run.Add(NumberedName("File-%03i.dat", k + 1), std::uint64_t{*startSector} * kTableSector,
                  *size, pos, NumberedName(sectors.logNameFormat, k));
        }
      });
}

bool WriteSectorRecord(RecordFile& records, std::uint64_t pos, std::uint64_t start,
                       std::uint64_t size) {
  return records.Holds(pos, kSectorRecord) &&
         records.Le32(pos, static_cast<std::uint32_t>(start / kTableSector)) &&
         records.Le32(pos + 4, static_cast<std::uint32_t>(size));
}

}  // namespace kavix
