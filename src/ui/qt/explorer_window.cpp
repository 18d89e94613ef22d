#include "ui/qt/explorer_window.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/dialog_filters.h"
#include "ui/qt/about_dialog.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/entry_table_model.h"
#include "ui/qt/file_filters.h"
#include "ui/qt/preview_pane.h"
#include "ui/qt/properties_dialog.h"
#include "ui/qt/recent_files.h"
#include "ui/qt/window_settings.h"

namespace kavix {

namespace {
constexpr int kExitCommand = 1;
constexpr int kAboutButton = 1016;
constexpr int kPaneWidths[3] = {250, 50, 150};
constexpr int kCountPane = 1;
// How much narrower and shorter than its start-up layout the window may be made, in dialog units.
constexpr int kNarrowerBy = 60;
constexpr int kShorterBy = 100;
// The title of the window's message boxes: the program's name, never its file's. The settings
// stay under the application name they were always kept under.
const QString kDialogTitle = QStringLiteral("Kavix Explorer");
const QString kSizeKey = QStringLiteral("Window/Size");
const QString kMaximizedKey = QStringLiteral("Window/Maximized");
const QString kKeepPositionsKey = QStringLiteral("Rebuild/KeepPositions");
const QString kIsoNamesKey = QStringLiteral("Listing/IsoNames");
const QString kZipRecordsKey = QStringLiteral("Listing/ZipMembersAsRecords");
const QString kNameEncodingKey = QStringLiteral("Listing/NameEncoding");

QString EncodingName(NameEncoding encoding) {
  const std::string_view name = NameEncodingName(encoding);
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}
}  // namespace

ExplorerWindow::ExplorerWindow(RecentFiles& recent, QWidget* parent)
    : CDragDialog(parent), recent_(recent) {
  dlg_ = std::make_unique<CExplorerDlg>(*this);
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setAcceptDrops(true);

  chooseFile = [this](const QString& caption, const QStringList& filters) {
    QFileDialog dialog(this, caption);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(0));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
  };
  showMessage = [this](const QString& text, MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::kExclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                    kDialogTitle, text, QMessageBox::Ok, this);
    box.exec();
  };
  showProperties = [this](const EntryProperties& properties) {
    PropertiesDialog dialog(properties, this);
    dialog.exec();
  };
  showAbout = [this] {
    CAboutDlg about(this);
    about.exec();
  };
  askQuit = [this] {
    return QMessageBox::question(this, kDialogTitle, tr(kQuitQuestion),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };

  chooseLayout = [this](const QStringList& items) {
    bool chosen = false;
    const QString item = QInputDialog::getItem(
        this, tr("Open With Layout"), tr("Read the archive with:"), items, 0, false, &chosen);
    return chosen ? static_cast<int>(items.indexOf(item)) : -1;
  };

  askYesNo = [this](const QString& text) {
    return QMessageBox::question(this, kDialogTitle, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };

  askOverwrite = [this](const QString& text) {
    QMessageBox box(QMessageBox::Warning, kDialogTitle, text, QMessageBox::NoButton, this);
    QPushButton* overwrite = box.addButton(tr("&Overwrite"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(tr("&Skip"), QMessageBox::AcceptRole);
    // Enter and Escape keep the user's files and write nothing.
    box.setDefaultButton(box.addButton(QMessageBox::Cancel));
    box.exec();
    return box.clickedButton() == overwrite ? OverwriteAnswer::kOverwrite
           : box.clickedButton() == skip    ? OverwriteAnswer::kSkip
                                            : OverwriteAnswer::kCancel;
  };

  BuildControls();
  BuildMenus();
  BuildExtractOut();
  setWindowTitle(QString::fromUtf8(CExplorerDlg::kProgramTitle));
  dlg_->OnInitDialog();
  RestoreSize();
}

ExplorerWindow::~ExplorerWindow() {
  // A worker still running is not waited for; the program ends around it.
  for (auto& worker : workers_) {
    if (WorkersDone())
      worker.join();
    else
      worker.detach();
  }
  // The model observes the table inside dlg_, which goes before the window's children do.
  list_->setModel(nullptr);
  delete model_;
}

void ExplorerWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  menuBar_ = new QMenuBar(this);
  layout->setMenuBar(menuBar_);

  // The start-up layout is the smallest; when the window grows, the table takes the new room
  // and the controls below it keep their place at the bottom.
  const DialogUnits du(font());
  surface_ = new QWidget(this);
  surfaceBase_ = QSize(du.X(452), du.Y(262));
  // Smaller than its start-up layout, the table gives up height, and the master fields and the
  // Relink Options move in over room the Name field and the gap beside Browse give up.
  surface_->setMinimumSize(surfaceBase_ - QSize(du.X(kNarrowerBy), du.Y(kShorterBy)));
  surface_->installEventFilter(this);
  layout->addWidget(surface_, 1);
  QWidget* surface = surface_;

  const auto label = [&](const char* text, QRect r, int anchors) {
    auto* l = new QLabel(tr(text), surface);
    l->setGeometry(r);
    // This platform's font may run wider than the layout's; a label is never cut short.
    l->resize(std::max(r.width(), l->sizeHint().width()), r.height());
    Anchored(l, anchors);
  };
  const auto button = [&](int id, const char* text, QRect r, int anchors,
                          std::function<void()> handler) {
    auto* b = new QPushButton(tr(text), surface);
    b->setGeometry(r);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, handler);
    buttons_[id] = b;
    Anchored(b, anchors);
    return b;
  };
  const auto edit = [&](int id, QRect r, int anchors) {
    auto* e = new QLineEdit(surface);
    e->setGeometry(r);
    // The fields only show; read-only, they stay legible and their text can be copied.
    e->setReadOnly(true);
    e->setAcceptDrops(false);  // a dropped file goes to the window, which opens it
    fields_[id] = e;
    Anchored(e, anchors);
  };
  const auto group = [&](const char* text, QRect r, int anchors) {
    auto* g = new QGroupBox(tr(text), surface);
    g->setGeometry(r);
    Anchored(g, anchors);
  };

  label(QT_TR_NOOP("Select your file"), du.Rect(13, 3, 47, 8), kFixed);
  edit(1000, du.Rect(13, 15, 125, 12), kFixed);
  button(cmd::kBrowseButton, QT_TR_NOOP("Browse"), du.Rect(146, 12, 50, 17), kFixed,
         [this] { dlg_->OnOpenArchive(); });
  group(QT_TR_NOOP("Relink Options"), du.Rect(301, 4, 140, 30), kMoveRight);
  button(cmd::kSelectMasterButton, QT_TR_NOOP("Select As &Master"), du.Rect(305, 15, 60, 14),
         kMoveRight, [this] { dlg_->OnSelectMaster(); });
  button(cmd::kRelinkButton, QT_TR_NOOP("&Relink to Master"), du.Rect(375, 15, 62, 14), kMoveRight,
         [this] { dlg_->OnRelink(); });

  model_ = new EntryTableModel(dlg_->Table(), this);
  list_ = new QTableView(surface);
  list_->setObjectName(QStringLiteral("list"));
  Anchored(BuildPreview(du.Rect(13, 38, 430, 159)), kGrowWide | kGrowTall);
  list_->installEventFilter(this);
  list_->setModel(model_);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setShowGrid(true);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
  list_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list_->horizontalHeader()->setSectionsClickable(true);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  ResetColumnWidths();
  connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &ExplorerWindow::OnHeaderClicked);
  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { SyncSelectionToStore(); });
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    SyncSelectionFromStore();
    if (nameEncodings_) ShowNameEncoding();
    for (const auto& follow : followListingChoices_) follow();
    if (filter_) AfterListing();
  });
  // A row whose entry is an archive opens as an archive inside the open one; any other shows in
  // the preview.
  connect(list_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OnRowDoubleClick(model_->TableRow(index.row())); });
  connect(list_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { OnListRightClick(list_->viewport()->mapToGlobal(pos)); });

  progress_ = new QProgressBar(surface);
  progress_->setGeometry(du.Rect(13, 201, 370, 10));
  progress_->setTextVisible(false);
  Anchored(progress_, kMoveDown | kGrowWide);
  ShowProgress(0, 0);
  BuildJobControls(surface, du.Rect(387, 199, 56, 14));

  group(QT_TR_NOOP("Master File Information"), du.Rect(13, 218, 362, 39), kMoveDown | kNarrowing);
  label(QT_TR_NOOP("Name"), du.Rect(20, 227, 20, 8), kMoveDown);
  edit(1010, du.Rect(20, 236, 121, 14), kMoveDown | kNarrowing);
  label(QT_TR_NOOP("Type"), du.Rect(150, 227, 17, 8), kMoveDown | kMovingLeft);
  edit(1021, du.Rect(150, 236, 25, 14), kMoveDown | kMovingLeft);
  label(QT_TR_NOOP("Start"), du.Rect(186, 227, 16, 8), kMoveDown | kMovingLeft);
  edit(1011, du.Rect(186, 236, 61, 14), kMoveDown | kMovingLeft);
  label(QT_TR_NOOP("Size(hex)"), du.Rect(256, 227, 30, 8), kMoveDown | kMovingLeft);
  edit(1012, du.Rect(256, 236, 61, 14), kMoveDown | kMovingLeft);
  label(QT_TR_NOOP("Size(kb)"), du.Rect(326, 227, 26, 8), kMoveDown | kMovingLeft);
  edit(1014, du.Rect(326, 236, 40, 14), kMoveDown | kMovingLeft);
  button(kExitCommand, QT_TR_NOOP("E&xit"), du.Rect(387, 214, 56, 15), kMoveDown | kMoveRight,
         [this] { accept(); })
      ->setDefault(true);
  button(kAboutButton, QT_TR_NOOP("About"), du.Rect(387, 230, 56, 15), kMoveDown | kMoveRight,
         [this] { OnAbout(); });

  statusBar_ = new QStatusBar(this);
  statusBar_->setSizeGripEnabled(true);
  for (int pane = 0; pane < 4; ++pane) {
    panes_[pane] = new QLabel(statusBar_);
    panes_[pane]->setFrameShape(QFrame::Panel);
    panes_[pane]->setFrameShadow(QFrame::Sunken);
    if (pane < 3) panes_[pane]->setFixedWidth(kPaneWidths[pane]);
    statusBar_->addWidget(panes_[pane], pane == 3 ? 1 : 0);
  }
  // Notes that need no answer stand after the panes, shown only while there is one.
  notice_ = new QLabel(statusBar_);
  notice_->setFrameShape(QFrame::Panel);
  notice_->setFrameShadow(QFrame::Sunken);
  notice_->hide();
  statusBar_->addPermanentWidget(notice_);
  layout->addWidget(statusBar_);
  BuildFilter(surface, du.Rect(204, 15, 90, 12));
}

QAction* ExplorerWindow::AddCommand(QMenu* menu, const QString& text, int id,
                                    std::function<void()> handler) {
  QAction* action = menu->addAction(text);
  // Where the context menu shows it too, its shortcut is shown there as well.
  action->setShortcutVisibleInContextMenu(true);
  connect(action, &QAction::triggered, this, handler);
  actions_.emplace(id, action);
  handlers_[id] = std::move(handler);
  return action;
}

void ExplorerWindow::BuildMenus() {
  fileMenu_ = menuBar_->addMenu(tr("&File"));
  AddCommand(fileMenu_, tr("&Open New File"), cmd::kOpen, [this] {
    dlg_->OnOpenArchive();
  })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  AddCommand(fileMenu_, tr("Open &With Layout..."), cmd::kOpenWithLayout,
             [this] { dlg_->OnOpenWithLayout(); });
  AddCommand(fileMenu_, tr("&Close Current File"), cmd::kClose, [this] { dlg_->OnCloseArchive(); });
  fileMenu_->addSeparator();
  recentPlaceholder_ = fileMenu_->addAction(tr("Recent"));
  fileMenu_->addSeparator();
  AddCommand(fileMenu_, tr("E&xit"), kExitCommand, [this] { accept(); });
  connect(fileMenu_, &QMenu::aboutToShow, this, [this] { UpdateRecentMenu(); });
  UpdateRecentMenu();

  QMenu* commands = menuBar_->addMenu(tr("&Commands"));
  AddCommand(commands, tr("E&xtract"), cmd::kExtract, [this] {
    dlg_->OnExtract();
  })->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_E)});
  AddCommand(commands, tr("Extract Highlighted &To..."), cmd::kExtractTo, [this] {
    dlg_->OnExtractHighlightedTo();
  })->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5));
  AddCommand(commands, tr("&Rebuild"), cmd::kRebuild, [this] {
    dlg_->OnRebuild();
  })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  {
    // Rebuild's choice, remembered between sessions.
    QSettings settings(QString::fromUtf8(RecentFiles::kOrganization),
                       QCoreApplication::applicationName());
    const bool keep = settings.value(kKeepPositionsKey, false).toBool();
    dlg_->SetKeepPositions(keep);
    QAction* keepPositions = commands->addAction(tr("&Keep positions"));
    keepPositions->setCheckable(true);
    keepPositions->setChecked(keep);
    connect(keepPositions, &QAction::toggled, this, [this](bool checked) {
      dlg_->SetKeepPositions(checked);
      QSettings(QString::fromUtf8(RecentFiles::kOrganization), QCoreApplication::applicationName())
          .setValue(kKeepPositionsKey, checked);
    });
    // A choice that lists the open archive again, remembered too. Refused while a worker runs:
    // the mark then shows the choice in force.
    const auto listingChoice = [&](const QString& text, const QString& key, auto get, auto set) {
      set(settings.value(key, false).toBool());
      QAction* action = commands->addAction(text);
      action->setCheckable(true);
      action->setChecked(get());
      connect(action, &QAction::toggled, this, [action, key, get, set](bool checked) {
        set(checked);
        if (get() != checked) {
          const QSignalBlocker block(action);
          action->setChecked(get());
          return;
        }
        QSettings(QString::fromUtf8(RecentFiles::kOrganization),
                  QCoreApplication::applicationName())
            .setValue(key, checked);
      });
      // The logic may make the choice itself (a rebuild switching ISO 9660 names back): the mark
      // and the remembered choice follow it when the rows are listed again.
      followListingChoices_.push_back([action, key, get] {
        if (action->isChecked() == get()) return;
        const QSignalBlocker block(action);
        action->setChecked(get());
        WindowSettings().setValue(key, get());
      });
    };
    // Disc images: paths in ISO 9660 names rather than Rock Ridge or Joliet ones.
    listingChoice(
        tr("Use &ISO 9660 Names"), kIsoNamesKey, [this] { return dlg_->IsoNames(); },
        [this](bool on) { dlg_->SetIsoNames(on); });
    // ZIPs: every member as its local record; unticked, each ZIP opens in its own default form.
    listingChoice(
        tr("&ZIP Members As Records"), kZipRecordsKey,
        [this] { return dlg_->ZipMembersAsRecords(); },
        [this](bool on) { dlg_->SetZipMembersAsRecords(on); });
  }
  AddCommand(commands, tr("&Verify Rebuilt Archive"), cmd::kVerify,
             [this] { dlg_->OnVerifyRebuilt(); });
  commands->addSeparator();
  AddCommand(commands, tr("Re&place Entry..."), cmd::kReplaceEntry,
             [this] { dlg_->OnReplaceEntry(); });
  AddCommand(commands, tr("&Back"), cmd::kBack, [this] {
    dlg_->OnBack();
  })->setShortcuts({QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Backspace)});
  QMenu* selection = menuBar_->addMenu(tr("&Selection"));
  AddCommand(selection, tr("Select &All"), cmd::kSelectAll, [this] { dlg_->OnSelectAll(); });
  AddCommand(selection, tr("&Unselect All"), cmd::kUnselectAll, [this] { dlg_->OnUnselectAll(); });
  // How names are read: the choice lists the open archive again and is remembered. Under Auto,
  // the Auto item says which encoding the names of the archive shown were read in.
  QMenu* view = menuBar_->addMenu(tr("&View"));
  QMenu* encodings = view->addMenu(tr("Name &Encoding"));
  dlg_->SetNameEncoding(
      ParseNameEncoding(WindowSettings().value(kNameEncodingKey).toString().toStdString())
          .value_or(NameEncoding::kAuto));
  auto* group = new QActionGroup(encodings);
  for (int i = 0; i < kNameEncodingCount; ++i) {
    const auto encoding = static_cast<NameEncoding>(i);
    QAction* action = encodings->addAction(EncodingName(encoding));
    action->setCheckable(true);
    group->addAction(action);
    connect(action, &QAction::triggered, this, [this, encoding] {
      dlg_->SetNameEncoding(encoding);
      // Refused while a worker runs: the mark goes back to the choice in force.
      if (dlg_->ChosenNameEncoding() == encoding)
        WindowSettings().setValue(kNameEncodingKey, EncodingName(encoding));
      ShowNameEncoding();
    });
  }
  nameEncodings_ = group;
  ShowNameEncoding();
  AddPathColumnItem(view);
  AddPreviewCommands(view);
  // Alt+R belongs to the "&Relink to Master" button.
  QMenu* relink = menuBar_->addMenu(tr("Relink &Options"));
  AddCommand(relink, tr("Select Highlighted file as &master"), cmd::kSelectMaster,
             [this] { dlg_->OnSelectMaster(); });
  AddCommand(relink, tr("&Relink selected files to master"), cmd::kRelink,
             [this] { dlg_->OnRelink(); });
  QMenu* help = menuBar_->addMenu(tr("&Help"));
  AddCommand(help, tr("&About"), cmd::kAbout, [this] { OnAbout(); });
}

void ExplorerWindow::UpdateRecentMenu() {
  for (QAction* action : recentActions_) {
    fileMenu_->removeAction(action);
    action->deleteLater();
  }
  recentActions_.clear();
  const QStringList& entries = recent_.Entries();
  recentPlaceholder_->setVisible(entries.isEmpty());
  recentPlaceholder_->setEnabled(false);
  const bool idle = !dlg_->WorkerRunning();
  for (qsizetype i = 0; i < entries.size(); ++i) {
    // An "&" in a path is shown, not taken as the entry's mnemonic.
    QString shown = entries[i];
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), fileMenu_);
    action->setEnabled(idle);
    const QString path = entries[i];
    // An entry opens its own file.
    connect(action, &QAction::triggered, this,
            [this, path] { dlg_->OpenArchivePath(ToBytes(path)); });
    fileMenu_->insertAction(recentPlaceholder_, action);
    recentActions_.push_back(action);
  }
}

void ExplorerWindow::OnListRightClick(const QPoint& globalPos) {
  if (dlg_->Table().SelectedCount() == 0) return;
  ShowContextMenu(globalPos);
}

void ExplorerWindow::ShowContextMenu(const QPoint& globalPos) {
  QMenu menu(this);
  QMenu* activities = menu.addMenu(tr("&Activities"));
  const auto add = [&](QMenu* m, const char* text, int id) {
    QAction* action = m->addAction(tr(text));
    action->setEnabled(enabled_[id]);
    connect(action, &QAction::triggered, this, handlers_[id]);
  };
  // The menu bar's own items where the texts are the same: their shortcuts and greying come along.
  const auto reuse = [&](QMenu* m, int id) { m->addAction(actions_.find(id)->second); };
  reuse(activities, cmd::kExtract);
  reuse(activities, cmd::kExtractTo);
  reuse(activities, cmd::kRebuild);
  reuse(activities, cmd::kReplaceEntry);
  activities->addSeparator();
  QMenu* selection = activities->addMenu(tr("&Selection"));
  reuse(selection, cmd::kSelectAll);
  reuse(selection, cmd::kUnselectAll);
  activities->addSeparator();
  activities->addAction(propertiesAction_);
  activities->addSeparator();
  add(activities, QT_TR_NOOP("Select &Master"), cmd::kSelectMaster);
  add(activities, QT_TR_NOOP("Re&link to Master"), cmd::kRelink);
  activateWindow();
  activities->exec(globalPos);
}

void ExplorerWindow::Anchored(QWidget* widget, int anchors) {
  anchored_.push_back({widget, widget->geometry(), anchors});
}

void ExplorerWindow::PlaceControls() {
  // Negative when the window is smaller than its start-up layout.
  const int dx = surface_->width() - surfaceBase_.width();
  const int dy = surface_->height() - surfaceBase_.height();
  const int narrower = std::min(0, dx);
  for (const AnchoredControl& c : anchored_) {
    QRect r = c.base;
    if (c.anchors & kMoveRight) r.translate(dx, 0);
    if (c.anchors & kMoveDown) r.translate(0, dy);
    if (c.anchors & kGrowWide) r.setWidth(r.width() + dx);
    if (c.anchors & kGrowTall) r.setHeight(r.height() + dy);
    if (c.anchors & kMovingLeft) r.translate(narrower, 0);
    if (c.anchors & kNarrowing) r.setWidth(r.width() + narrower);
    c.widget->setGeometry(r);
  }
  // The File Name column takes the table's new width.
  const int widthBefore = extraWidth_;
  extraWidth_ = std::max(0, dx);
  list_->setColumnWidth(
      kColName,
      std::max(kColumns[kColName].width, list_->columnWidth(kColName) + extraWidth_ - widthBefore));
}

bool ExplorerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == surface_ && event->type() == QEvent::Resize) {
    PlaceControls();
  } else if (watched == filter_ && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape in the filter box clears it, and never ends the window from there.
    if (filter_->text().isEmpty())
      list_->setFocus(Qt::OtherFocusReason);
    else
      filter_->clear();
    return true;
  } else if (watched == list_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier &&
        dlg_->Table().SelectedCount() > 0) {
      ToggleHighlightedChecks();
      return true;
    }
  }
  return CDragDialog::eventFilter(watched, event);
}

void ExplorerWindow::ToggleHighlightedChecks() {
  // Check marks are inputs of a running extraction or rebuild, like Select All.
  if (dlg_->WorkerRunning()) return;
  EntryTable& table = dlg_->Table();
  const int first = table.NextSelected(-1);
  if (first < 0) return;
  // The highlighted rows follow the row with the focus, as one group.
  const int current = model_->TableRow(list_->currentIndex().row());
  const int lead =
      current >= 0 && current < table.RowCount() && table.Selected(current) ? current : first;
  const bool check = !table.Checked(lead);
  for (int row = first; row >= 0; row = table.NextSelected(row)) table.SetChecked(row, check);
}

void ExplorerWindow::OpenPath(const QString& path) {
  if (path.isEmpty()) return;
  dlg_->OpenArchivePath(ToBytes(path));
}

namespace {
// The one local file a drag carries, or "" when it carries anything else.
QString DroppedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return {};
  const QUrl url = mime->urls().constFirst();
  return url.isLocalFile() ? url.toLocalFile() : QString();
}
}  // namespace

void ExplorerWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (!path.isEmpty() && !dlg_->WorkerRunning() && !OwnDrag(event->source(), path))
    event->acceptProposedAction();
}

void ExplorerWindow::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty() || dlg_->WorkerRunning() || OwnDrag(event->source(), path)) return;
  event->acceptProposedAction();
  DropFile(path, event->position().toPoint());
}

void ExplorerWindow::DropFile(const QString& path, const QPoint& pos) {
  if (path.isEmpty()) return;
  const QPoint at = list_->viewport()->mapFrom(this, pos);
  const int row =
      list_->viewport()->rect().contains(at) ? model_->TableRow(list_->indexAt(at).row()) : -1;
  dlg_->OnDropFile(row, ToBytes(path));
}

void ExplorerWindow::done(int result) {
  // A running worker would be cut off mid-file: the user decides.
  if (dlg_->WorkerRunning() && !askQuit()) return;
  SaveSize();
  SaveColumnWidths();
  CDragDialog::done(result);
}

void ExplorerWindow::RestoreSize() {
  // Lay the window out once at its start-up size, so that only the growth is restored; it may be
  // made smaller afterwards.
  const QSize smallest = surface_->minimumSize();
  surface_->setMinimumSize(surfaceBase_);
  adjustSize();
  surface_->setMinimumSize(smallest);
  const QSettings settings = WindowSettings();
  const QSize size = settings.value(kSizeKey).toSize();
  if (size.isValid()) resize(size.expandedTo(minimumSizeHint()));
  if (settings.value(kMaximizedKey).toBool()) setWindowState(windowState() | Qt::WindowMaximized);
}

void ExplorerWindow::SaveSize() const {
  QSettings settings = WindowSettings();
  const bool maximized = isMaximized();
  settings.setValue(kSizeKey, maximized ? normalGeometry().size() : size());
  settings.setValue(kMaximizedKey, maximized);
}

void ExplorerWindow::OnAbout() {
  showAbout();
}

void ExplorerWindow::SyncSelectionToStore() {
  if (syncingSelection_) return;
  syncingSelection_ = true;
  EntryTable& table = dlg_->Table();
  const QItemSelectionModel* selection = list_->selectionModel();
  for (int row = 0; row < table.RowCount(); ++row) {
    const int shown = model_->ModelRow(row);
    const bool selected = shown >= 0 && selection->isRowSelected(shown, {});
    if (table.Selected(row) != selected) table.SetSelected(row, selected);
  }
  syncingSelection_ = false;
}

void ExplorerWindow::SyncSelectionFromStore() {
  if (syncingSelection_) return;
  syncingSelection_ = true;
  QItemSelection selection;
  const EntryTable& table = dlg_->Table();
  for (int row = table.NextSelected(-1); row >= 0; row = table.NextSelected(row)) {
    const int shown = model_->ModelRow(row);
    if (shown >= 0)
      selection.select(model_->index(shown, 0), model_->index(shown, EntryTableModel::kColPath));
  }
  list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  syncingSelection_ = false;
}

void ExplorerWindow::ShowNameEncoding() {
  const QList<QAction*> actions = nameEncodings_->actions();
  const NameEncoding chosen = dlg_->ChosenNameEncoding();
  actions.at(static_cast<int>(chosen))->setChecked(true);
  QString automatic = tr("&Auto");
  if (chosen == NameEncoding::kAuto && dlg_->Session().layout)
    automatic +=
        QStringLiteral(" (%1)").arg(EncodingName(dlg_->Table().Entries().NameEncodingUsed()));
  actions.front()->setText(automatic);
}

QString ExplorerWindow::PaneText(int pane) const {
  return panes_[pane]->text();
}

QString ExplorerWindow::NoticeText() const {
  return notice_->text();
}

void ExplorerWindow::ShowNotice(const std::string& text) {
  notice_->setText(FromBytes(text));
  notice_->setToolTip(notice_->text());
  notice_->setVisible(!text.empty());
}

void ExplorerWindow::MessageBox(const std::string& text, MessageIcon icon) {
  showMessage(FromBytes(text), icon);
}

std::string ExplorerWindow::ChooseArchive() {
  return ToBytes(chooseFile(tr("Open"), QtNameFilters(ArchiveFilter().c_str())));
}

int ExplorerWindow::ChooseLayout(const std::vector<std::string>& choices) {
  QStringList items;
  for (const std::string& choice : choices) items << FromBytes(choice);
  // The last choice is the dialog's own text, in the window's language.
  if (!items.isEmpty()) items.back() = tr("A layout description file...");
  return chooseLayout(items);
}

std::string ExplorerWindow::ChooseDescriptionFile() {
  return ToBytes(chooseFile(tr("Layout description"),
                            {tr("Layout descriptions (*.toml)"), tr("All Files (*)")}));
}

std::string ExplorerWindow::ChooseTableFile(const std::string& archiveName,
                                            const std::string& filter) {
  // The dialog comes up right after the archive's own: its title says which file it wants.
  const QString caption = tr("Choose the table file of %1").arg(FromBytes(archiveName));
  return ToBytes(chooseFile(caption, QtNameFilters(filter.c_str())));
}

std::string ExplorerWindow::ChooseReplacementFile(const std::string& entryName) {
  return ToBytes(
      chooseFile(tr("Replace %1 with").arg(FromBytes(entryName)), {tr("All Files (*)")}));
}

bool ExplorerWindow::AskYesNo(const std::string& text) {
  return askYesNo(FromBytes(text));
}

OverwriteAnswer ExplorerWindow::AskOverwrite(const std::string& text) {
  return askOverwrite(FromBytes(text));
}

void ExplorerWindow::AddRecentFile(const std::string& fullPath) {
  recent_.Add(FromBytes(fullPath));
  UpdateRecentMenu();
}

void ExplorerWindow::ShowPaneText(int pane, const std::string& text) {
  QLabel* label = panes_[pane];
  label->setText(FromBytes(text));
  if (pane == kCountPane) {
    // "70000 Files" needs more room than the pane's width; a count is never cut.
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) +
                       2 * label->frameWidth() + 2 * label->margin() + 6;
    label->setFixedWidth(std::max(kPaneWidths[kCountPane], needed));
  }
  label->repaint();
}

void ExplorerWindow::ShowProgress(int position, int upper) {
  // An empty range would turn the bar into a busy indicator.
  progress_->setRange(0, std::max(upper, 1));
  progress_->setValue(position);
}

void ExplorerWindow::EnableCommand(int command, bool enabled) {
  enabled_[command] = enabled;
  for (auto [it, end] = actions_.equal_range(command); it != end; ++it)
    it->second->setEnabled(enabled);
  if (auto button = buttons_.find(command); button != buttons_.end())
    button->second->setEnabled(enabled);
  if (command == cmd::kSortHeader) list_->horizontalHeader()->setSectionsClickable(enabled);
  // The job's text goes with it.
  if (command == cmd::kCancel && !enabled) progress_->setTextVisible(false);
  if (command == cmd::kOpen)
    for (QAction* action : recentActions_) action->setEnabled(enabled);
}

void ExplorerWindow::ShowFields(const FieldTexts& f) {
  const QString title = QString::fromUtf8(CExplorerDlg::kProgramTitle);
  setWindowTitle(f.bareName.empty() ? title
                                    : FromBytes(f.bareName) + QStringLiteral(" - ") + title);
  fields_[1000]->setText(FromBytes(f.bareName));
  fields_[1010]->setText(FromBytes(f.masterName));
  fields_[1011]->setText(FromBytes(f.masterStart));
  fields_[1012]->setText(FromBytes(f.masterSize));
  fields_[1014]->setText(FromBytes(f.masterSizeText));
  fields_[1021]->setText(FromBytes(f.masterType));
}

void ExplorerWindow::StartWorker(std::function<void()> work) {
  ++runningWorkers_;
  workers_.emplace_back([this, work = std::move(work)] {
    work();
    --runningWorkers_;
  });
}

void ExplorerWindow::RunOnWindowThread(const std::function<void()>& call) {
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  QMetaObject::invokeMethod(
      this, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void ExplorerWindow::PostToWindowThread(std::function<void()> call) {
  QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

}  // namespace kavix
