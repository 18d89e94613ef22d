#include "readers/described_layout.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "readers/reader_run.h"

namespace kavix {

namespace {

constexpr std::uint64_t kNoValue = std::numeric_limits<std::uint64_t>::max();

std::uint64_t WordFrom(const unsigned char* p, const WordAt& w) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < w.width; ++i) {
    const unsigned char b = p[w.bigEndian ? i : w.width - 1 - i];
    v = v << 8 | b;
  }
  return v;
}

void PutWord(unsigned char* p, const WordAt& w, std::uint64_t v) {
  for (unsigned i = 0; i < w.width; ++i) {
    p[w.bigEndian ? w.width - 1 - i : i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
}

// The same word at another place of the record.
WordAt At(WordAt w, std::uint64_t at) {
  w.at = at;
  return w;
}

std::uint64_t WordLimit(const WordAt& w) {
  return w.width == 8 ? kNoValue : (std::uint64_t{1} << (8 * w.width)) - 1;
}

// Products and sums that would pass 2^64 become the largest value, which no file holds: the
// row's check then reports it as lying outside the file.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kNoValue : r;
}
std::uint64_t Plus(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kNoValue : r;
}
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t align) {
  const std::uint64_t rest = v % align;
  return rest == 0 ? v : Plus(v, align - rest);
}

// The header's fields as one archive holds them, read from the open archive or from the file a
// rebuild writes the records into.
class HeaderValues {
 public:
  HeaderValues(const LayoutDescription& d, BinaryReader& file) : d_(d) {
    for (const HeaderField& f : d.header) {
      std::array<unsigned char, 8> b{};
      ok_ = ok_ && file.Read(f.word.at, b.data(), f.word.width);
      values_.push_back(ok_ ? WordFrom(b.data(), f.word) : 0);
    }
  }
  HeaderValues(const LayoutDescription& d, RecordFile& file) : d_(d) {
    for (const HeaderField& f : d.header) {
      std::array<unsigned char, 8> b{};
      ok_ = ok_ && file.Read(f.word.at, b.data(), f.word.width);
      values_.push_back(ok_ ? WordFrom(b.data(), f.word) : 0);
    }
  }
  bool Ok() const { return ok_; }
  // A field the description checked it names; 0 for none.
  std::uint64_t Value(const std::string& name) const {
    for (std::size_t i = 0; i < d_.header.size(); ++i)
      if (d_.header[i].name == name) return values_[i];
    return 0;
  }
  std::uint64_t TableStart() const {
    return Plus(d_.tableStart.field.empty() ? 0 : Value(d_.tableStart.field), d_.tableStart.plus);
  }
  // The record count the table claims; more than 2^32 - 1 stands as that, which no file holds.
  std::uint64_t Count() const {
    switch (d_.countFrom) {
      case CountFrom::kNumber:
        return d_.count;
      case CountFrom::kField:
        return Value(d_.countField);
      case CountFrom::kLength:
        return Value(d_.countField) / d_.recordSize;
      // Found by reading the records; no layout that needs the table's end before listing
      // takes such a count.
      case CountFrom::kUntilFirstData:
      case CountFrom::kEndRecord:
        return 0;
    }
    return 0;
  }
  std::uint64_t TableEnd() const { return Plus(TableStart(), Times(Count(), d_.recordSize)); }

 private:
  const LayoutDescription& d_;
  std::vector<std::uint64_t> values_;
  bool ok_ = true;
};

// A longer name is cut; the next record still begins after its NUL.
constexpr std::size_t kNameLimit = 499;

// Records whose name follows their fixed part: each next record lies after the name's NUL.
void ListNamesFollowing(const LayoutDescription& d, ReaderRun& run, std::uint32_t count,
                        std::uint64_t at, std::uint64_t base, std::vector<unsigned char>& record) {
  BinaryReader& file = run.Archive();
  run.SetCount(count);
  // A record takes at least its fixed part and the NUL that ends its name.
  run.Reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(count, file.Length() / (d.recordSize + 1))));
  // A count the description fixes is no claim of the file's: the file falls short of it.
  const std::string unfit =
      d.countFrom == CountFrom::kNumber
          ? "its table holds fewer than " + std::to_string(count) + " records"
          : "its entry count " + std::to_string(count) + " does not fit in the file";
  for (std::uint32_t k = 0; k < count; ++k) {
    if (!file.Contains(at, d.recordSize) || !file.Read(at, record.data(), record.size())) {
      run.Damaged(unfit);
      return;
    }
    // A counted name is bounded by its length alone: it never takes in the next record's bytes.
    const std::uint64_t counted =
        d.nameLength ? WordFrom(&record[d.nameLength->at], *d.nameLength) : 0;
    if (d.nameLength && !file.Contains(at + d.recordSize, counted)) {
      run.Damaged(unfit);
      return;
    }
    NameRead name;
    if (!d.nameLength || counted > 0) name = file.ReadName(at + d.recordSize, counted, kNameLimit);
    if (!name.ok) {
      run.Damaged(unfit);
      return;
    }
    if (d.nameLength) name.consumed = counted;
    const std::uint64_t size = Times(WordFrom(&record[d.size.word.at], d.size.word), d.size.unit);
    const std::uint64_t start =
        Plus(base, Times(WordFrom(&record[d.start.word.at], d.start.word), d.start.unit));
    run.Add(std::move(name.name), start, size, at + d.posAt);
    at = Plus(at, d.recordSize + name.consumed);
  }
}

// The records of a table whose count the records themselves give: before the one that ends it,
// or before the table would reach the lowest start of those read. Nothing when the table runs
// past the file's end first; the count is bounded by the records the file can hold.
std::optional<std::uint32_t> CountByReading(const LayoutDescription& d, BinaryReader& file,
                                            std::uint64_t at, std::uint64_t base,
                                            std::vector<unsigned char>& record) {
  std::uint64_t lowest = kNoValue;
  for (std::uint32_t k = 0; k < std::numeric_limits<std::uint32_t>::max(); ++k) {
    if (d.countFrom == CountFrom::kUntilFirstData && Plus(at, d.recordSize) > lowest) return k;
    if (!file.Contains(at, d.recordSize) || !file.Read(at, record.data(), record.size()))
      return std::nullopt;
    if (d.countFrom == CountFrom::kUntilFirstData) {
      lowest = std::min(lowest, Plus(base, Times(WordFrom(&record[d.start.word.at], d.start.word),
                                                 d.start.unit)));
    } else {
      const bool ends =
          d.endMark == EndMark::kZero
              ? std::all_of(record.begin(), record.end(), [](unsigned char b) { return b == 0; })
              : WordFrom(&record[d.endMark == EndMark::kStart ? d.start.word.at : d.size.word.at],
                         d.endMark == EndMark::kStart ? d.start.word : d.size.word) == d.endValue;
      if (ends) return k;
    }
    at += d.recordSize;
  }
  return std::nullopt;
}

void ListDescribed(const LayoutDescription& d, const ListingRequest& request, Listing& listing) {
  ReaderRun run(request, listing, {.dummyFile = d.dummyFile, .zeroShowsZero = d.zeroShowsZero});
  listing.nameEncoding = d.nameEncoding;
  BinaryReader& file = run.Archive();
  if (!file.IsOpen()) return;
  const HeaderValues header(d, file);
  const std::string& what = d.headerText;
  if (!header.Ok()) {
    run.ForEachRecord(std::nullopt, what.c_str(), 0, d.recordSize, [](auto, auto) { return true; });
    return;
  }
  std::uint64_t claimed = header.Count();
  const std::uint64_t tableStart = header.TableStart();
  const std::uint64_t base = d.start.base.empty() ? 0 : header.Value(d.start.base);
  std::uint64_t running = AlignUp(header.TableEnd(), d.followAlign);
  const std::uint64_t nameBase =
      Plus(d.nameBase.field.empty() ? 0 : header.Value(d.nameBase.field), d.nameBase.plus);
  if (d.namesMadeUp) run.MakesUpNames(d.rowNames, d.logNames);
  std::vector<unsigned char> record(d.recordSize);
  bool pastTheEnd = false;
  if (d.countFrom == CountFrom::kUntilFirstData || d.countFrom == CountFrom::kEndRecord) {
    // The rows the file holds are listed, and the table's running past its end named after them.
    const auto found = CountByReading(d, file, tableStart, base, record);
    pastTheEnd = !found;
    claimed = found
                  ? *found
                  : (file.Length() > tableStart ? (file.Length() - tableStart) / d.recordSize : 0);
  }
  const auto count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(claimed, std::numeric_limits<std::uint32_t>::max()));
  if (d.nameFollows) {
    ListNamesFollowing(d, run, count, tableStart, base, record);
    if (claimed > count)
      run.Damaged("its entry count " + std::to_string(claimed) + " does not fit in the file");
    return;
  }
  run.ForEachRecord(
      count, what.c_str(), tableStart, d.recordSize, [&](std::uint32_t k, std::uint64_t at) {
        if (!file.Read(at, record.data(), record.size())) return false;
        const std::uint64_t size =
            Times(WordFrom(&record[d.size.word.at], d.size.word), d.size.unit);
        std::uint64_t start = running;
        if (d.startsFollow)
          running = AlignUp(Plus(running, size), d.followAlign);
        else
          start = Plus(base, Times(WordFrom(&record[d.start.word.at], d.start.word), d.start.unit));
        if (d.namesMadeUp) {
          run.AddMadeUp(k, start, size, at + d.posAt);
          return true;
        }
        std::string text;
        if (d.nameInBlock) {
          // A name without its NUL is cut, read no further than a name can be long.
          const std::uint64_t nameAt =
              Plus(nameBase, WordFrom(&record[d.nameOffset.at], d.nameOffset));
          if (nameAt >= file.Length()) {
            run.Damaged("the name of entry " + std::to_string(k + 1) +
                        " lies past the end of the file");
            return false;
          }
          NameRead read = file.ReadName(nameAt, kNameLimit + 1, kNameLimit);
          if (!read.ok) return false;
          text = std::move(read.name);
        } else {
          const auto* name = reinterpret_cast<const char*>(&record[d.nameField.at]);
          text.assign(name, d.nameField.width);
          text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
          for (char& c : text)
            if (c == '/') c = '\\';
        }
        if (d.numberedNames) text.insert(0, MadeUpName(*d.numberedNames, k));
        run.Add(std::move(text), start, size, at + d.posAt);
        return true;
      });
  // A count the 32-bit listing cannot even show is no count a file holds.
  if (pastTheEnd)
    run.Damaged(d.countFrom == CountFrom::kEndRecord
                    ? "its table runs past the end of the file before its end record"
                    : "its table runs past the end of the file");
  else if (claimed > count)
    run.Damaged("its entry count " + std::to_string(claimed) + " does not fit in the file");
}

// Writes the words in `words` (each with its value) into the record file, all or none.
bool WriteWords(RecordFile& records, const std::vector<std::pair<std::uint64_t, WordAt>>& words,
                std::uint64_t pos) {
  for (const auto& [value, w] : words)
    if (value > WordLimit(w) || !records.Holds(pos + w.at, w.width)) return false;
  for (const auto& [value, w] : words) {
    std::array<unsigned char, 8> b{};
    PutWord(b.data(), w, value);
    if (!records.Write(pos + w.at, b.data(), w.width)) return false;
  }
  return true;
}

RecordWriter WriterFor(std::shared_ptr<const LayoutDescription> shared,
                       const std::string& keepPositionsRefusal, const std::string& relinkRefusal) {
  const LayoutDescription& d = *shared;
  RecordWriter w;
  w.write = [shared](RecordFile& records, std::uint64_t rowPos, std::uint64_t start,
                     std::uint64_t size) {
    const LayoutDescription& desc = *shared;
    if (rowPos < desc.posAt) return false;
    const std::uint64_t pos = rowPos - desc.posAt;
    std::vector<std::pair<std::uint64_t, WordAt>> words;
    // A size counted in units takes the units that hold it; the padding fills the last one.
    const std::uint64_t units = size / desc.size.unit + (size % desc.size.unit != 0);
    words.emplace_back(units, desc.size.word);
    if (desc.size.alsoAt) words.emplace_back(units, At(desc.size.word, *desc.size.alsoAt));
    if (!desc.startsFollow) {
      std::uint64_t base = 0;
      if (!desc.start.base.empty()) {
        const HeaderValues header(desc, records);
        if (!header.Ok()) return false;
        base = header.Value(desc.start.base);
      }
      if (start < base || (start - base) % desc.start.unit != 0) return false;
      const std::uint64_t startUnits = (start - base) / desc.start.unit;
      words.emplace_back(startUnits, desc.start.word);
      if (desc.start.alsoAt)
        words.emplace_back(startUnits, At(desc.start.word, *desc.start.alsoAt));
    }
    return WriteWords(records, words, pos);
  };
  const std::uint64_t sizeLimit = Times(WordLimit(d.size.word), d.size.unit);
  w.sizeLimit = sizeLimit;
  // An entry's end must fit in the start word too, so that the data after it can still be
  // pointed at; a rebuild names the start word's limit.
  w.addressLimit = d.startsFollow ? kNoValue : Times(WordLimit(d.start.word), d.start.unit);
  w.sizesInSectors = d.size.unit == kSectorBytes;
  const std::uint64_t align = d.align;
  w.paddingAfter = [align](std::uint64_t size) { return (align - size % align) % align; };
  if (d.tableAfterData) {
    // The head is the header alone; the table is carried after the data and its records
    // rewritten there.
    const std::uint64_t headerEnd = d.HeaderEnd();
    w.headEnd = [headerEnd](BinaryReader&) { return std::optional<std::uint64_t>(headerEnd); };
    const auto tail = [shared](BinaryReader& original) -> std::optional<TailRange> {
      const HeaderValues header(*shared, original);
      const std::uint64_t start = header.TableStart();
      const std::uint64_t end = header.TableEnd();
      if (!header.Ok() || start > original.Length() || end > original.Length()) return std::nullopt;
      return TailRange{start, end - start};
    };
    w.tail = tail;
    w.rebuiltRecordAt = [tail](std::uint64_t pos, const RebuildFacts& facts) {
      const auto table = tail(facts.original);
      if (!table || pos < table->offset || pos - table->offset >= table->length)
        return std::optional<std::uint64_t>(pos);
      return std::optional<std::uint64_t>(pos - table->offset + facts.dataEnd);
    };
  } else if (d.startsFollow) {
    // The first entry's data follows the table: the head ends there.
    w.headEnd = [shared](BinaryReader& original) -> std::optional<std::uint64_t> {
      const HeaderValues header(*shared, original);
      if (!header.Ok()) return std::nullopt;
      return AlignUp(header.TableEnd(), shared->followAlign);
    };
    // Each start follows from the order of the entries: the rebuild must write them in it.
    w.checkRebuild = [](BinaryReader&, const EntryList& rows, const std::vector<std::uint64_t>&,
                        bool) -> std::optional<std::string> {
      for (std::size_t i = 1; i < rows.Count(); ++i)
        if (rows.Start(i) < rows.Start(i - 1))
          return std::string(
              "each entry's start follows from the entries before it; rebuild them in the "
              "order they are listed");
      return std::nullopt;
    };
  }
  if (d.nameInBlock) {
    // A name block is kept where it lies: in the head it is copied with it, but one after the
    // data would be left behind by a rebuild that writes the data anew, and every name lost.
    auto before = std::move(w.checkRebuild);
    w.checkRebuild = [shared, before](BinaryReader& original, const EntryList& rows,
                                      const std::vector<std::uint64_t>& newSizes,
                                      bool keepPositions) -> std::optional<std::string> {
      if (auto refusal = before(original, rows, newSizes, keepPositions)) return refusal;
      if (keepPositions) return std::nullopt;
      const HeaderValues header(*shared, original);
      const std::uint64_t block =
          Plus(shared->nameBase.field.empty() ? 0 : header.Value(shared->nameBase.field),
               shared->nameBase.plus);
      for (std::size_t i = 0; i < rows.Count(); ++i)
        if (rows.Size(i) > 0 && rows.Start(i) <= block)
          return std::string(
              "its name block lies after the data, which only a rebuild that keeps positions "
              "carries over");
      return std::nullopt;
    };
  }
  w.fixHeader = [shared](RecordFile& records, const RebuildFacts& facts) {
    const LayoutDescription& desc = *shared;
    const HeaderValues header(desc, facts.original);
    if (!header.Ok()) return false;
    const auto field = [&](const std::string& name) {
      for (const HeaderField& f : desc.header)
        if (f.name == name) return f.word;
      return WordAt{};
    };
    std::vector<std::pair<std::uint64_t, WordAt>> words;
    if (!desc.tableOffsetField.empty())
      words.emplace_back(facts.dataEnd, field(desc.tableOffsetField));
    if (!desc.tableLengthField.empty())
      words.emplace_back(header.TableEnd() - header.TableStart(), field(desc.tableLengthField));
    if (!desc.fileLengthField.empty())
      words.emplace_back(facts.rebuiltLength, field(desc.fileLengthField));
    if (!desc.dataEndField.empty()) words.emplace_back(facts.dataEnd, field(desc.dataEndField));
    return WriteWords(records, words, 0);
  };
  if (!d.keepPositions) w.keepPositionsRefusal = keepPositionsRefusal.c_str();
  if (!d.keepPositions) w.ownRoomRefusal = keepPositionsRefusal.c_str();
  if (!d.relink) w.relinkRefusal = relinkRefusal.c_str();
  return w;
}

std::string RefusalText(const LayoutDescription& d) {
  if (d.startsFollow) return "each entry's start follows from the sizes of the entries before it";
  if (d.countFrom == CountFrom::kUntilFirstData)
    return "its table ends where the first entry's data begins";
  return "its description does not allow it";
}

}  // namespace

DescribedLayout::DescribedLayout(LayoutDescription description)
    : description_(std::make_shared<const LayoutDescription>(std::move(description))),
      keepPositionsRefusal_(RefusalText(*description_)),
      relinkRefusal_(RefusalText(*description_)),
      writer_(WriterFor(description_, keepPositionsRefusal_, relinkRefusal_)),
      layout_{
          {.name = description_->name.c_str(),
           .detection = {.byExtension = !description_->extensions.empty(),
                         .texts = description_->extensions.empty() ? description_->names
                                                                   : description_->extensions,
                         .magic = {},
                         .magicAt = description_->magicAt,
                         .magicAny = description_->magic},
           .list = [d = description_](const ListingRequest& request,
                                      Listing& listing) { ListDescribed(*d, request, listing); }},
          writer_} {}

}  // namespace kavix
