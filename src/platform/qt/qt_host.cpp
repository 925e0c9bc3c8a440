#include "platform/qt/qt_host.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/dosfs/dos_error.h"
#include "platform/forms/form.h"
#include "platform/qt/qt_convert.h"
#include "platform/system/safe_read.h"
#include "platform/system/wmf_picture.h"

namespace zx::qt {

namespace {

constexpr int kInvalidPicture = 481;
const char* const kDefaultTitle = "Zandorix";

QString TitleOr(std::string_view title) {
  return title.empty() ? QString::fromLatin1(kDefaultTitle) : ToQString(title);
}

// The dialog windows must not vanish behind the program's topmost windows.
void KeepOnTop(QWidget& w) { w.setWindowFlag(Qt::WindowStaysOnTopHint, true); }

}  // namespace

QtHost* QtHost::current_ = nullptr;
int QtHost::nested_ = 0;

namespace {

// An operation calls DoEvents far more often than a screen shows frames (a search once for
// every folder, a copy for every file): while it does, the windows are drawn at most once a
// frame. Input, timers and queued work still come at every call that turns the loop (at most a
// millisecond apart, see DoEvents); a window's request to be
// drawn that comes early in a frame waits, and is sent again with the next frame's DoEvents, or
// by a timer once the operation is over.
// Labels that the operation changes over and over between two DoEvents (a counter, the flag
// labels) take their latest caption once a frame too, from the operation's first DoEvents until
// the event loop runs on its own again; before and after, a change is applied at once.
// An operation's frames come 30 times a second: smooth for a counter or a growing list, and
// half the drawing of 60, which a long search otherwise pays for in time.
class FramePacer : public QObject {
 public:
  static constexpr int kFrameMs = 33;

  FramePacer() {
    resend_.setSingleShot(true);
    connect(&resend_, &QTimer::timeout, this, [this] {
      ApplyChanges();
      Resend();
    });
    loopTurned_.setSingleShot(true);
    connect(&loopTurned_, &QTimer::timeout, this, [this] {
      if (depth_ > 0) return;  // inside the operation's next DoEvents: it goes on
      busy_ = false;
      ApplyChanges();
    });
  }

  // Around one DoEvents: whether this one draws is decided as it starts.
  void Enter() {
    if (depth_++ > 0) return;
    loopLevel_ = QThread::currentThread()->loopLevel();
    drawing_ = !clock_.isValid() || clock_.elapsed() >= kFrameMs;
    if (drawing_) {
      clock_.restart();
      ApplyChanges();
      Resend();
    }
  }
  void Leave() {
    if (--depth_ > 0) return;
    drawing_ = true;
    busy_ = true;
    if (!loopTurned_.isActive()) loopTurned_.start(0);
    if ((!held_.empty() || !changes_.empty()) && !resend_.isActive()) resend_.start(kFrameMs);
  }

  // Keeps `apply` for the next frame while an operation runs (a later change of the same
  // `owner` replaces it); false when it is to be applied now.
  bool Hold(QObject* owner, std::function<void()> apply) {
    if (!busy_ || depth_ > 0) return false;
    for (Change& c : changes_) {
      if (c.owner == owner) {
        c.apply = std::move(apply);
        return true;
      }
    }
    changes_.push_back(Change{owner, std::move(apply)});
    return true;
  }

 protected:
  bool eventFilter(QObject* target, QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest || depth_ == 0 || drawing_) return false;
    // A message box or modal form opened from a handler runs its own loop: drawn as always.
    if (QThread::currentThread()->loopLevel() > loopLevel_) return false;
    for (const QPointer<QObject>& h : held_)
      if (h == target) return true;
    held_.emplace_back(target);
    return true;
  }

 private:
  void Resend() {
    std::vector<QPointer<QObject>> held;
    held.swap(held_);
    for (const QPointer<QObject>& h : held)
      if (h) QCoreApplication::postEvent(h, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
  }

  struct Change {
    QPointer<QObject> owner;
    std::function<void()> apply;
  };
  void ApplyChanges() {
    std::vector<Change> changes;
    changes.swap(changes_);
    for (Change& c : changes)
      if (c.owner) c.apply();
  }

  int depth_ = 0;
  int loopLevel_ = 0;
  bool drawing_ = true;
  bool busy_ = false;  // an operation has called DoEvents and the loop has not turned on its own since
  QElapsedTimer clock_;
  QTimer resend_;
  QTimer loopTurned_;
  std::vector<QPointer<QObject>> held_;
  std::vector<Change> changes_;
};

// One for the application, going with it (a later application gets its own).
FramePacer* Pacer() {
  static QPointer<FramePacer> pacer;
  if (!pacer) {
    pacer = new FramePacer;
    pacer->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(pacer);
  }
  return pacer;
}

}  // namespace

bool HoldUntilFrame(QObject* owner, std::function<void()> apply) {
  return QCoreApplication::instance() && Pacer()->Hold(owner, std::move(apply));
}

namespace {

struct NestedLoop {
  explicit NestedLoop(int& depth) : depth_(depth) { ++depth_; }
  ~NestedLoop() { --depth_; }
  int& depth_;
};

}  // namespace

struct QtHost::ModalRun {
  forms::Application* app;
  forms::Form* form;
  int handle;
  QEventLoop* loop;
};

QtHost::QtHost()
    : started_(std::chrono::steady_clock::now()),
      metafileDecoder_([](const std::string& hostPath) { return sys::LoadWmfPicture(hostPath); }) {
  current_ = this;
}

QtHost::~QtHost() {
  if (current_ == this) current_ = nullptr;
}

void QtHost::DoEvents() {
  // An operation calls this for every file or folder, thousands of times a second, and a round
  // of the loop (its sources asked, a poll) costs microseconds even when nothing waits: most of
  // what a window would add to a search. A call within a millisecond of the last round returns
  // at once; input, timers and queued work wait at most that long, which nobody can see.
  const auto now = std::chrono::steady_clock::now();
  if (doEventsDepth_ == 0 && now - lastRound_ < kRoundGap) return;
  ++doEventsDepth_;
  FramePacer* pacer = QCoreApplication::instance() ? Pacer() : nullptr;
  if (pacer) pacer->Enter();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (pacer) pacer->Leave();
  --doEventsDepth_;
  lastRound_ = std::chrono::steady_clock::now();
}

void QtHost::WhenIdle(std::function<void()> task) {
  idleTasks_.push_back(std::move(task));
  ScheduleIdleTasks(0);
}

void QtHost::ScheduleIdleTasks(int delayMs) {
  if (idleScheduled_ || !QCoreApplication::instance()) return;
  idleScheduled_ = true;
  QTimer::singleShot(delayMs, QCoreApplication::instance(), [this] {
    idleScheduled_ = false;
    if (current_ != this) return;
    // A handler waits below a nested loop or a DoEvents: try again later.
    if (nested_ > 0 || doEventsDepth_ > 0) {
      ScheduleIdleTasks(100);
      return;
    }
    std::vector<std::function<void()>> tasks;
    tasks.swap(idleTasks_);
    for (auto& task : tasks) task();
  });
}

int QtHost::MsgBox(std::string_view prompt, int flags, std::string_view title) {
  // No parent: a window unloaded while the box is up must not take the box with it.
  QMessageBox box;
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(TitleOr(title));
  box.setTextFormat(Qt::PlainText);  // a file name is never markup
  box.setText(ToQString(prompt));
  switch (flags & 0x70) {
    case forms::kStopIcon: box.setIcon(QMessageBox::Critical); break;
    case forms::kQuestionIcon: box.setIcon(QMessageBox::Question); break;
    case forms::kExclamationIcon: box.setIcon(QMessageBox::Warning); break;
    case forms::kInformationIcon: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }

  struct Choice {
    QMessageBox::StandardButton button;
    int answer;
  };
  std::vector<Choice> choices;
  switch (flags & 7) {
    case forms::kOkCancel:
      choices = {{QMessageBox::Ok, forms::kOk}, {QMessageBox::Cancel, forms::kCancel}};
      break;
    case forms::kAbortRetryIgnore:
      choices = {{QMessageBox::Abort, forms::kAbort},
                 {QMessageBox::Retry, forms::kRetry},
                 {QMessageBox::Ignore, forms::kIgnore}};
      break;
    case forms::kYesNoCancel:
      choices = {{QMessageBox::Yes, forms::kYes},
                 {QMessageBox::No, forms::kNo},
                 {QMessageBox::Cancel, forms::kCancel}};
      break;
    case forms::kYesNo: choices = {{QMessageBox::Yes, forms::kYes}, {QMessageBox::No, forms::kNo}}; break;
    case forms::kRetryCancel:
      choices = {{QMessageBox::Retry, forms::kRetry}, {QMessageBox::Cancel, forms::kCancel}};
      break;
    default: choices = {{QMessageBox::Ok, forms::kOk}}; break;
  }
  std::vector<QPushButton*> buttons;
  for (const Choice& c : choices) buttons.push_back(box.addButton(c.button));
  // 256 and 512 make the second or third button the default, as the classic flags do.
  const std::size_t wanted = static_cast<std::size_t>((flags >> 8) & 3);
  box.setDefaultButton(buttons[std::min(wanted, buttons.size() - 1)]);
  KeepOnTop(box);
  {
    NestedLoop nested(nested_);
    box.exec();
  }

  const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const Choice& c : choices) {
    if (c.button == clicked) return c.answer;
  }
  // Closed without a button: the escape answer the box would have given.
  for (const Choice& c : choices) {
    if (c.answer == forms::kCancel) return c.answer;
  }
  return choices.size() == 1 ? choices.front().answer : forms::kCancel;
}

std::string QtHost::InputBox(std::string_view prompt, std::string_view title, std::string_view defaultText) {
  QDialog dialog;
  dialog.setWindowModality(Qt::ApplicationModal);
  // An input box without a title shows none: Qt would put the program's name in an empty one.
  dialog.setWindowTitle(title.empty() ? QStringLiteral(" ") : ToQString(title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(&dialog);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(ToQString(prompt));
  auto* edit = new QLineEdit(&dialog);
  edit->setObjectName(QStringLiteral("InputBoxText"));
  edit->setText(ToQString(defaultText));
  edit->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(360);
  KeepOnTop(dialog);
  edit->setFocus();
  int result;
  {
    NestedLoop nested(nested_);
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) return {};
  return ToStd(edit->text());
}

void QtHost::Beep() { QApplication::beep(); }

bool QtHost::ModalDone(const ModalRun& run) const {
  if (quitting_) return true;
  // The form may have been destroyed by a handler; its handle tells.
  if (run.app->FromHandle(run.handle) != run.form) return true;
  return !run.form->Loaded() || !run.form->Visible();
}

void QtHost::CheckModalLoops() {
  for (ModalRun* run : modal_) {
    if (ModalDone(*run)) run->loop->quit();
  }
}

void QtHost::WakeModalLoops() {
  if (current_) current_->CheckModalLoops();
}

void QtHost::RunModal(forms::Form& form) {
  QEventLoop loop;
  ModalRun run{&form.App(), &form, form.Handle(), &loop};
  if (ModalDone(run)) return;
  // The form may have been shown before it was marked modal: let its window know.
  form.Notify(forms::Prop::kVisible);
  if (ModalDone(run)) return;
  modal_.push_back(&run);
  // The front end wakes the loop when a window goes; the poll is the safety net.
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, &loop, [this] { CheckModalLoops(); });
  poll.start();
  {
    NestedLoop nested(nested_);
    loop.exec(QEventLoop::DialogExec);
  }
  modal_.erase(std::remove(modal_.begin(), modal_.end(), &run), modal_.end());
}

std::chrono::system_clock::time_point QtHost::Now() { return std::chrono::system_clock::now(); }

std::uint64_t QtHost::TickCount() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
          .count());
}

forms::PicturePtr QtHost::LoadPicture(const std::string& hostPath) {
  // Read the safe way, as every file the user names: a FIFO called x.bmp must not hold the
  // window until a writer comes. A folder under the name is no file at all.
  std::vector<unsigned char> data;
  try {
    data = sys::ReadRegularFile(hostPath, static_cast<std::size_t>(kMaxPictureMiB) * 1024 * 1024);
  } catch (const dosfs::DosError& e) {
    if (e.number() == dosfs::kPathFileAccessError && QFileInfo(QString::fromStdString(hostPath)).isDir())
      throw dosfs::DosError(dosfs::kFileNotFound);
    throw;
  }
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  data = {};
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);

  // The content decides, not the name: .rle and .dib are bitmaps (RLE4/RLE8 compressed or
  // not), and what Qt cannot read may be a metafile.
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  if (!reader.canRead()) {
    if (metafileDecoder_) {
      if (forms::PicturePtr p = metafileDecoder_(hostPath)) return p;
    }
    throw dosfs::DosError(kInvalidPicture, "Invalid picture");
  }
  reader.setAllocationLimit(kMaxPictureMiB);
  const QSize size = reader.size();
  if (size.isValid()) {
    const qint64 imageBytes = static_cast<qint64>(size.width()) * size.height() * 4;
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
        imageBytes > static_cast<qint64>(kMaxPictureMiB) * 1024 * 1024) {
      throw dosfs::DosError(dosfs::kOutOfMemory);
    }
  }
  const QImage image = reader.read();
  if (image.isNull()) throw dosfs::DosError(kInvalidPicture, "Invalid picture");
  return FromQImage(image);
}

forms::TextExtent QtHost::MeasureText(const forms::Font& font, std::string_view text) {
  const QFontMetricsF fm(ToQFont(font));
  const QStringList lines = ToQString(text).split(QLatin1Char('\n'));
  double width = 0;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    width = std::max(width, fm.horizontalAdvance(line));
  }
  forms::TextExtent e;
  e.width = ToTwips(width);
  e.height = ToTwips(fm.height() * static_cast<double>(lines.size()));
  return e;
}

void QtHost::Quit() {
  quitting_ = true;
  CheckModalLoops();
  // After the current handler: the quit is queued, so a program that ends during its own
  // start-up still quits once the main loop runs.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
  }
}

int QtHost::DoubleClickTime() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

void QtHost::SetDoubleClickTime(int ms) { QApplication::setDoubleClickInterval(ms); }

void ApplyPrimaryScreen(forms::Application& app) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect g = screen->geometry();
  forms::Screen& s = app.GetScreen();
  s.width = g.width() * kTwipsPerPixel;
  s.height = g.height() * kTwipsPerPixel;
  s.twipsPerPixelX = kTwipsPerPixel;
  s.twipsPerPixelY = kTwipsPerPixel;
}

}  // namespace zx::qt
