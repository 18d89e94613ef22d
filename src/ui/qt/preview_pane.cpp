/*
 * Decides from an entry's first bytes and name whether it is a WAV sound, an image Qt can read,
 * text or binary, and shows it in a stacked view under a title and a Hex toggle. ShowEntry reads
 * the head through the archive and, for images and sounds, the whole entry within a bound.
 * ShowKind switches the stack and builds the hex dump from head_ when first needed, while natural_
 * remembers where Hex off returns. The media player is built on the first Play and fed from an
 * in-memory copy of the bytes.
 */
#include "ui/qt/preview_pane.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QUrl>
#include <QVBoxLayout>
#include <string>

#include "core/entry_path.h"
#include "core/hex_dump.h"
#include "extract/read_entry.h"

namespace kavix {

namespace {

// Checks the RIFF tag at offset 0 and the WAVE form type at offset 8; a head under 12 bytes is
// never a sound.
bool IsWave(const QByteArray& head) {
  return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

// The image format Qt reads these bytes in, or, for formats that carry no signature, the one the
// name's extension names; empty when none.
QByteArray ImageFormatOf(const QByteArray& head, const QString& name) {
  QByteArray bytes = head;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  const QByteArray byContent = QImageReader::imageFormat(&buffer);
  if (!byContent.isEmpty()) return byContent;
  // Lowercased to match Qt's list of formats: "LOGO.TGA" gives "tga", which is kept only if Qt
  // lists it among the formats it reads.
  const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
  return !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix) ? suffix
                                                                                     : QByteArray();
}

// Text has no control characters but the ones text uses (tab, line ends, form feed, escape).
bool LooksLikeText(const QByteArray& head) {
  if (head.isEmpty()) return false;
  for (const char c : head) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes 0x80 and up pass, so both UTF-8 and code-page text count; NUL, the other controls and
    // DEL do not.
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B) || b == 0x7F)
      return false;
  }
  return true;
}

// Whether the bytes are UTF-8; a sequence cut by the end of the head still counts.
bool IsUtf8(const QByteArray& head) {
  // Stateless holds nothing over for a later call, so a character cut at the end would count as an
  // error; the loop below trims it first.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  int end = static_cast<int>(head.size());
  // Leave out a sequence the head's end cut: up to three trailing bytes of one character.
  for (int back = 1; back <= 3 && back <= end; ++back) {
    // Walks back over continuation bytes (10xxxxxx) to the lead byte and drops the character if it
    // needs more bytes than remain. For example, a head ending E2 82 reaches E2 at back 2; E2
    // needs 3 bytes, so both are dropped, while a complete E2 82 AC is kept.
    const auto b = static_cast<unsigned char>(head[end - back]);
    if ((b & 0xC0) != 0x80) {
      const int needs = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (needs > back) end -= back;
      break;
    }
  }
  const QString text = decoder.decode(head.left(end));  // decodes when made a QString
  return !decoder.hasError();
}

}  // namespace

// The order settles overlaps: a WAV header beats an image, and an image Qt recognises beats text,
// so printable image data is still drawn.
PreviewKind KindOf(const QByteArray& head, const QString& name) {
  if (IsWave(head)) return PreviewKind::kSound;
  if (!ImageFormatOf(head, name).isEmpty()) return PreviewKind::kImage;
  if (LooksLikeText(head)) return PreviewKind::kText;
  return PreviewKind::kHex;
}

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 0, 0, 0);
  auto* top = new QHBoxLayout;
  title_ = new QLabel(this);
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  hexButton_ = new QPushButton(tr("He&x"), this);
  hexButton_->setCheckable(true);
  hexButton_->setAutoDefault(false);
  hexButton_->setToolTip(tr("Show the entry's first 64 KiB as hexadecimal bytes"));
  top->addWidget(title_, 1);
  top->addWidget(hexButton_);
  layout->addLayout(top);

  stack_ = new QStackedWidget(this);
  image_ = new QLabel(stack_);
  image_->setAlignment(Qt::AlignCenter);
  // Lets the label shrink below its pixmap, so a large image does not hold the splitter open.
  image_->setMinimumSize(1, 1);
  const auto plain = [this] {
    auto* view = new QPlainTextEdit(stack_);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    return view;
  };
  text_ = plain();
  hex_ = plain();
  hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  sound_ = new QWidget(stack_);
  auto* soundLayout = new QVBoxLayout(sound_);
  soundInfo_ = new QLabel(sound_);
  auto* play = new QPushButton(tr("&Play"), sound_);
  play->setObjectName(QStringLiteral("play"));
  play->setAutoDefault(false);
  connect(play, &QPushButton::clicked, this, [this] { Play(); });
  soundLayout->addStretch();
  soundLayout->addWidget(soundInfo_, 0, Qt::AlignCenter);
  soundLayout->addWidget(play, 0, Qt::AlignCenter);
  soundLayout->addStretch();
  message_ = new QLabel(stack_);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  for (QWidget* view : {static_cast<QWidget*>(image_), static_cast<QWidget*>(text_),
                        static_cast<QWidget*>(hex_), sound_, static_cast<QWidget*>(message_)})
    stack_->addWidget(view);
  layout->addWidget(stack_, 1);

  connect(hexButton_, &QPushButton::toggled, this,
          [this](bool on) { ShowKind(on ? PreviewKind::kHex : natural_); });
  Clear();
}

PreviewPane::~PreviewPane() {
  // Stops the sound while player_ and the buffer it reads still exist, before the children are
  // deleted.
  if (player_) player_->stop();
}

void PreviewPane::Clear() {
  if (player_) player_->stop();
  head_.clear();
  whole_.clear();
  pixmap_ = {};
  title_->clear();
  natural_ = PreviewKind::kNone;
  hexButton_->setEnabled(false);
  ShowMessage(tr("No entry highlighted"));
  // Set after ShowMessage, which leaves kind_ at kMessage, so Kind() reports kNone for an empty
  // pane.
  kind_ = PreviewKind::kNone;
}

void PreviewPane::ShowEntry(const Archive& archive, const Entry& entry, NameEncoding encoding) {
  Clear();
  const QString name = QString::fromStdString(EntryPathText(entry));
  title_->setText(name);
  title_->setToolTip(name);
  const EntryHead head = ReadEntryHead(archive, entry, kHeadLimit);
  // A refused read ends here with the message shown and Hex still disabled, since there are no
  // bytes to dump.
  if (!head.refusal.empty()) {
    ShowMessage(QString::fromStdString(head.refusal));
    return;
  }
  head_ = QByteArray(reinterpret_cast<const char*>(head.bytes.data()),
                     static_cast<qsizetype>(head.bytes.size()));
  hexButton_->setEnabled(true);
  PreviewKind kind = KindOf(head_, name);
  if (kind == PreviewKind::kImage || kind == PreviewKind::kSound) {
    // Read whole, up to a bound: a huge entry is never loaded to be shown.
    const EntryHead whole = head.whole ? head : ReadEntryHead(archive, entry, kWholeLimit + 1);
    // A head that already held the whole entry is reused. Otherwise a read bounded at one byte
    // over the limit tells an oversized entry by its length: 16 MiB + 1 bytes back means too
    // large, and Hex still offers the head.
    if (!whole.refusal.empty() || whole.bytes.size() > kWholeLimit) {
      natural_ = PreviewKind::kMessage;
      ShowMessage(whole.refusal.empty() ? tr("The entry is too large to preview.")
                                        : QString::fromStdString(whole.refusal));
      return;
    }
    whole_ = QByteArray(reinterpret_cast<const char*>(whole.bytes.data()),
                        static_cast<qsizetype>(whole.bytes.size()));
  }
  if (kind == PreviewKind::kImage) {
    QBuffer buffer(&whole_);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, ImageFormatOf(head_, name));
    const QImage image = reader.read();
    // An image that will not decode falls back, judged by its head, to text or hex.
    if (image.isNull())
      kind = LooksLikeText(head_) ? PreviewKind::kText : PreviewKind::kHex;
    else
      pixmap_ = QPixmap::fromImage(image);
  }
  if (kind == PreviewKind::kText) {
    QString text;
    // UTF-8 comes first, then the archive's code page when one is set; otherwise Latin-1, which
    // maps every byte to a character and so cannot fail.
    if (IsUtf8(head_)) {
      text = QString::fromUtf8(head_);
    } else if (encoding != NameEncoding::kAuto && encoding != NameEncoding::kUtf8 &&
               encoding != NameEncoding::kLatin1) {
      // The archive's own code page, as its names are read.
      NameDecoder decoder(encoding);
      text = QString::fromStdString(decoder.Text(
          std::string_view(head_.constData(), static_cast<std::size_t>(head_.size()))));
    } else {
      text = QString::fromLatin1(head_);
    }
    text_->setPlainText(text);
  }
  if (kind == PreviewKind::kSound)
    soundInfo_->setText(tr("WAV sound, %1 bytes").arg(whole_.size()));
  // Recorded after any fallback, so turning Hex off returns to the view actually shown.
  natural_ = kind;
  ShowKind(kind);
}

void PreviewPane::ShowKind(PreviewKind kind) {
  // The dump is made only when hex is first shown for this entry; ShowMessage empties hex_, so
  // each new entry gets a fresh dump.
  if (kind == PreviewKind::kHex && hex_->document()->isEmpty() && !head_.isEmpty()) {
    const std::string dump = HexDump(reinterpret_cast<const unsigned char*>(head_.constData()),
                                     static_cast<std::size_t>(head_.size()));
    hex_->setPlainText(QString::fromLatin1(dump.data(), static_cast<qsizetype>(dump.size())));
  }
  {
    // Blocks toggled so that checking the button does not call ShowKind again; the button reads
    // checked only while hex replaces some other natural view.
    const QSignalBlocker block(hexButton_);
    hexButton_->setChecked(kind == PreviewKind::kHex && natural_ != PreviewKind::kHex);
  }
  switch (kind) {
    case PreviewKind::kImage:
      stack_->setCurrentWidget(image_);
      ScaleImage();
      break;
    case PreviewKind::kText:
      stack_->setCurrentWidget(text_);
      break;
    case PreviewKind::kSound:
      stack_->setCurrentWidget(sound_);
      break;
    case PreviewKind::kHex:
      stack_->setCurrentWidget(hex_);
      break;
    case PreviewKind::kNone:
    case PreviewKind::kMessage:
      stack_->setCurrentWidget(message_);
      break;
  }
  kind_ = kind;
}

void PreviewPane::ShowMessage(const QString& text) {
  message_->setText(text);
  hex_->clear();
  ShowKind(PreviewKind::kMessage);
}

QString PreviewPane::ShownText() const {
  if (stack_->currentWidget() == text_) return text_->toPlainText();
  if (stack_->currentWidget() == hex_) return hex_->toPlainText();
  if (stack_->currentWidget() == sound_) return soundInfo_->text();
  if (stack_->currentWidget() == message_) return message_->text();
  return {};
}

void PreviewPane::ScaleImage() {
  if (pixmap_.isNull()) return;
  // For example, an 800×600 image in a 400×400 stack is drawn at 400×300; pixmap_ stays at full
  // size, so each rescale starts from the original.
  const QSize room = stack_->size();
  // A small image keeps its size; a larger one is made to fit.
  image_->setPixmap(pixmap_.width() <= room.width() && pixmap_.height() <= room.height()
                        ? pixmap_
                        : pixmap_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PreviewPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (kind_ == PreviewKind::kImage) ScaleImage();
}

void PreviewPane::Play() {
  if (whole_.isEmpty()) return;
  if (!player_) {
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
  }
  player_->stop();
  // The old buffer is freed only after stop, so the player no longer reads it; each Play starts
  // from the beginning on a fresh copy of whole_.
  delete playing_;
  playing_ = new QBuffer(this);
  playing_->setData(whole_);
  playing_->open(QIODevice::ReadOnly);
  player_->setSourceDevice(playing_, QUrl(QStringLiteral("preview.wav")));
  player_->play();
}

}  // namespace kavix
