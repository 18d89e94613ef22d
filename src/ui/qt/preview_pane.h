// The preview beside the table: the highlighted entry read through the open archive without
// extracting it, shown as an image, as text, as a sound with a Play button, or as hex.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstddef>

#include "core/archive.h"
#include "core/entry_list.h"
#include "core/name_encoding.h"

class QAudioOutput;
class QBuffer;
class QLabel;
class QMediaPlayer;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace kavix {

enum class PreviewKind { kNone, kImage, kText, kSound, kHex, kMessage };

// Which view suits an entry, from its first bytes and its name: WAV sound ("RIFF....WAVE"), an
// image Qt reads (by its bytes, or by the name's extension for formats without a signature, such
// as TGA), text (UTF-8, or bytes without control characters), else hex.
PreviewKind KindOf(const QByteArray& head, const QString& name);

class PreviewPane : public QWidget {
  Q_OBJECT
 public:
  // Text and hex show the first 64 KiB; an image or sound is read whole up to 16 MiB.
  static constexpr std::size_t kHeadLimit = 64 * 1024;
  static constexpr std::size_t kWholeLimit = 16 * 1024 * 1024;

  explicit PreviewPane(QWidget* parent = nullptr);
  ~PreviewPane() override;

  // Shows `entry` of `archive`; text in `encoding` where it is not UTF-8.
  void ShowEntry(const Archive& archive, const Entry& entry, NameEncoding encoding);
  // Shows nothing (no archive, no highlighted row).
  void Clear();
  // The view shown now.
  PreviewKind Kind() const { return kind_; }
  // The text the pane shows: the text view's, the hex view's or the message's.
  QString ShownText() const;
  QPushButton* HexButton() const { return hexButton_; }

 private:
  void ShowKind(PreviewKind kind);
  void ShowMessage(const QString& text);
  void Play();
  void resizeEvent(QResizeEvent* event) override;
  void ScaleImage();

  QLabel* title_ = nullptr;
  QPushButton* hexButton_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QLabel* image_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPlainTextEdit* hex_ = nullptr;
  QWidget* sound_ = nullptr;
  QLabel* soundInfo_ = nullptr;
  QLabel* message_ = nullptr;
  QPixmap pixmap_;    // the image at its own size
  QByteArray head_;   // the first bytes, for the hex view
  QByteArray whole_;  // an image's or sound's bytes
  PreviewKind kind_ = PreviewKind::kNone;
  PreviewKind natural_ = PreviewKind::kNone;  // the view the entry takes without Hex
  // Playback is made only when Play is pressed, so that a window without sound never opens one.
  QMediaPlayer* player_ = nullptr;
  QAudioOutput* audio_ = nullptr;
  QBuffer* playing_ = nullptr;
};

}  // namespace kavix
