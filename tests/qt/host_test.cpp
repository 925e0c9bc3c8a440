// The Qt host: message and input boxes with the classic flags, modal loops, picture decoding
// with its limits, text measurement and the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "platform/dosfs/dos_error.h"
#include "platform/forms/controls.h"
#include "platform/qt/qt_front_end.h"
#include "platform/qt/qt_host.h"
#include "qt/qt_test_env.h"

namespace zx::test {
namespace {

using namespace zx::forms;

struct MsgBoxCase {
  const char* name;
  int flags;
  std::set<QMessageBox::StandardButton> buttons;
  QMessageBox::Icon icon;
  int answerOnEnter;  // the default button's answer
};

class MsgBoxFlags : public ::testing::TestWithParam<MsgBoxCase> {
 protected:
  qt::QtHost host_;
};

TEST_P(MsgBoxFlags, ButtonsIconAndDefaultFollowTheFlags) {
  const MsgBoxCase& c = GetParam();
  std::set<QMessageBox::StandardButton> seen;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::TextFormat format = Qt::AutoText;
  QString title, text;
  OnDialog([&](QWidget& w) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) seen.insert(box->standardButton(b));
    icon = box->icon();
    format = box->textFormat();
    title = box->windowTitle();
    text = box->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  const int answer = host_.MsgBox("Delete <b>a.txt</b>?", c.flags, "ZANDORIX");
  EXPECT_EQ(seen, c.buttons);
  EXPECT_EQ(icon, c.icon);
  EXPECT_EQ(answer, c.answerOnEnter);
  EXPECT_EQ(format, Qt::PlainText);  // a file name is never markup
  EXPECT_EQ(title, QString("ZANDORIX"));
  EXPECT_EQ(text, QString("Delete <b>a.txt</b>?"));
}

INSTANTIATE_TEST_SUITE_P(
    Classic, MsgBoxFlags,
    ::testing::Values(MsgBoxCase{"OkOnly", kOkOnly, {QMessageBox::Ok}, QMessageBox::NoIcon, kOk},
                      MsgBoxCase{"OkCancelExclamation",
                                 kOkCancel | kExclamationIcon,
                                 {QMessageBox::Ok, QMessageBox::Cancel},
                                 QMessageBox::Warning,
                                 kOk},
                      MsgBoxCase{"AbortRetryIgnoreStop",
                                 kAbortRetryIgnore | kStopIcon,
                                 {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore},
                                 QMessageBox::Critical,
                                 kAbort},
                      MsgBoxCase{"YesNoCancelSecondDefault",
                                 kYesNoCancel | kQuestionIcon | 256,  // second button the default
                                 {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel},
                                 QMessageBox::Question,
                                 kNo},
                      MsgBoxCase{"YesNoStop",
                                 kYesNo | kStopIcon,
                                 {QMessageBox::Yes, QMessageBox::No},
                                 QMessageBox::Critical,
                                 kYes},
                      MsgBoxCase{"RetryCancelInformation",
                                 kRetryCancel | kInformationIcon,
                                 {QMessageBox::Retry, QMessageBox::Cancel},
                                 QMessageBox::Information,
                                 kRetry}),
    [](const ::testing::TestParamInfo<MsgBoxCase>& box) { return std::string(box.param.name); });

TEST(QtHost, MsgBoxAnswersWithTheButtonClicked) {
  qt::QtHost host;
  OnDialog([](QWidget& w) { qobject_cast<QMessageBox*>(&w)->button(QMessageBox::No)->click(); });
  EXPECT_EQ(host.MsgBox("Sure?", kYesNo | kStopIcon, "ZANDORIX"), kNo);
  OnDialog([](QWidget& w) { qobject_cast<QMessageBox*>(&w)->button(QMessageBox::Ignore)->click(); });
  EXPECT_EQ(host.MsgBox("Disk?", kAbortRetryIgnore, ""), kIgnore);
}

TEST(QtHost, InputBoxGivesTheTextOrNothingOnCancel) {
  qt::QtHost host;
  QString shownDefault;
  OnDialog([&](QWidget& w) {
    auto* edit = w.findChild<QLineEdit*>("InputBoxText");
    ASSERT_NE(edit, nullptr);
    shownDefault = edit->text();
    QTest::keyClicks(edit, "NEWDIR");  // replaces the selected default
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(host.InputBox("Name:", "Make", "old"), "NEWDIR");
  EXPECT_EQ(shownDefault, QString("old"));

  // Without a title the box has none, not the program's name.
  QString title = "unset";
  OnDialog([&](QWidget& w) {
    title = w.windowTitle();
    QTest::keyClick(&w, Qt::Key_Escape);
  });
  host.InputBox("New name:", "", "a.txt");
  EXPECT_TRUE(title.trimmed().isEmpty()) << title.toStdString();

  OnDialog([](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
  EXPECT_EQ(host.InputBox("Name:", "Make", "old"), "");
}

class ModalForm : public Form {
 public:
  explicit ModalForm(Application& app) : Form(app, "Form4"), Command1(*this, "Command1") {
    Move(0, 0, 3000, 2000);
    Command1.Move(120, 120, 1000, 375);
  }
  CommandButton Command1;
};

TEST(QtHost, ModalShowRunsUntilTheFormCloses) {
  qt::QtHost host;
  Application app(host);
  qt::QtFrontEnd front(app);
  ModalForm form(app);
  form.Command1.Click = [&] { form.Hide(); };
  Qt::WindowModality modality = Qt::NonModal;
  OnDialog([&](QWidget& w) {
    modality = w.windowModality();
    QTest::mouseClick(front.WidgetOf(form.Command1), Qt::LeftButton);
  });
  form.Show(true);  // returns once the button hid the form
  EXPECT_EQ(modality, Qt::ApplicationModal);
  EXPECT_FALSE(form.Visible());
  EXPECT_FALSE(front.WindowOf(form)->isVisible());

  // Unloading ends the loop as well.
  form.Command1.Click = [&] { form.Unload(); };
  OnDialog([&](QWidget&) { QTest::mouseClick(front.WidgetOf(form.Command1), Qt::LeftButton); });
  form.Show(true);
  EXPECT_FALSE(form.Loaded());
}

// An operation calling DoEvents over and over has its window drawn as it goes, and whatever
// changed last is drawn once the operation is over: a paint put off to the next frame is never
// lost.
TEST(QtHost, DoEventsDrawsAsItGoesAndLosesNoPaint) {
  qt::QtHost host;
  Application app(host);
  qt::QtFrontEnd front(app);
  ModalForm form(app);
  form.Show();
  QWidget* button = front.WidgetOf(form.Command1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(front.WindowOf(form)));
  Settle();
  struct PaintSpy : QObject {
    int paints = 0;
    QString painted;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        ++paints;
        painted = static_cast<QPushButton*>(o)->text();
      }
      return false;
    }
  } spy;
  button->installEventFilter(&spy);
  for (int i = 0; i < 300; ++i) {
    form.Command1.SetCaption("Step " + std::to_string(i));
    host.DoEvents();
  }
  EXPECT_GE(spy.paints, 1) << "drawn while the operation ran";
  EXPECT_TRUE(WaitUntil([&] { return spy.painted == "Step 299"; })) << spy.painted.toStdString();
  button->removeEventFilter(&spy);
}

// A label that an operation changes between its DoEvents shows its caption once a frame while
// the operation runs, and the last caption once the loop turns again; outside an operation a
// caption is shown at once. The model holds every caption at once.
TEST(QtHost, ALabelChangedByAnOperationEndsWithItsLastCaption) {
  qt::QtHost host;
  Application app(host);
  qt::QtFrontEnd front(app);
  class LabelForm : public Form {
   public:
    explicit LabelForm(Application& a) : Form(a, "Form4"), Label1(*this, "Label1") {
      Move(0, 0, 3000, 2000);
      Label1.Move(120, 120, 2000, 255);
    }
    Label Label1;
  } form(app);
  form.Show();
  auto* label = qobject_cast<QLabel*>(front.WidgetOf(form.Label1));
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(front.WindowOf(form)));
  Settle();
  form.Label1.SetCaption("Before");
  EXPECT_EQ(label->text(), "Before");

  for (int i = 0; i < 300; ++i) {
    host.DoEvents();
    form.Label1.SetCaption(std::to_string(i) + " files found");
    EXPECT_EQ(form.Label1.Caption(), std::to_string(i) + " files found");
  }
  EXPECT_TRUE(WaitUntil([&] { return label->text() == "299 files found"; })) << label->text().toStdString();

  Settle();
  form.Label1.SetCaption("After");
  EXPECT_EQ(label->text(), "After");
}

// A message box that a handler opens during a DoEvents that does not draw is drawn all the
// same, and again as it changes.
TEST(QtHost, AMessageBoxOpenedDuringDoEventsIsDrawn) {
  qt::QtHost host;
  struct PaintSpy : QObject {
    int boxPaints = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* w = qobject_cast<QWidget*>(o);
      if (e->type() == QEvent::Paint && w && qobject_cast<QMessageBox*>(w->window())) ++boxPaints;
      return false;
    }
  } spy;
  qApp->installEventFilter(&spy);
  bool drawn = false;
  int answer = 0;
  OnDialog([&](QWidget& w) {
    auto* box = qobject_cast<QMessageBox*>(&w);
    ASSERT_NE(box, nullptr);
    // Shown, and changed while it is up (as an input box changes with every key).
    drawn = WaitUntil([&] { return spy.boxPaints > 0; }, 5000);
    const int before = spy.boxPaints;
    box->update();
    drawn = drawn && WaitUntil([&] { return spy.boxPaints > before; }, 5000);
    box->button(QMessageBox::Ok)->click();
  });
  host.DoEvents();
  QTimer::singleShot(0, [&] { answer = host.MsgBox("Drawn?", kOkOnly, "Zandorix"); });
  host.DoEvents();  // most often within the frame of the one before: it does not draw
  EXPECT_TRUE(WaitUntil([&] { return answer != 0; }));
  qApp->removeEventFilter(&spy);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(answer, kOk);
}

TEST(QtHost, QuitEndsARunningModalLoop) {
  qt::QtHost host;
  Application app(host);
  qt::QtFrontEnd front(app);
  ModalForm form(app);
  OnDialog([&](QWidget&) { host.Quit(); });
  form.Show(true);
  EXPECT_TRUE(host.Quitting());
  EXPECT_TRUE(form.Visible());  // the program ends; the form was not closed
}

// A two-colour 4 x 2 bitmap, run-length encoded with 8 or 4 bits a pixel: the top row is two
// black and two red pixels, the bottom row four red ones.
QByteArray RleBitmap(int bits) {
  QByteArray pixels;
  auto put = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) pixels.append(static_cast<char>(b));
  };
  const int red = bits == 8 ? 1 : 0x11;
  put({4, red, 0, 0});              // bottom row first, then end of line
  put({2, 0, 2, red, 0, 0, 0, 1});  // top row, end of line, end of bitmap
  QByteArray file;
  QDataStream s(&file, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  const quint32 offset = 14 + 40 + 8;
  s.writeRawData("BM", 2);
  s << quint32(offset + pixels.size()) << quint16(0) << quint16(0) << offset;
  s << quint32(40) << qint32(4) << qint32(2) << quint16(1) << quint16(bits) << quint32(bits == 8 ? 1 : 2)
    << quint32(pixels.size()) << qint32(0) << qint32(0) << quint32(2) << quint32(0);
  s << quint32(0x00000000) << quint32(0x00FF0000);  // palette: black, red
  file.append(pixels);
  return file;
}

class PictureTest : public ::testing::Test {
 protected:
  std::string Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path.toStdString();
  }
  int ErrorOf(const std::string& path) {
    try {
      host_.LoadPicture(path);
    } catch (const dosfs::DosError& e) {
      return e.number();
    }
    return 0;
  }
  QTemporaryDir dir_;
  qt::QtHost host_;
};

TEST_F(PictureTest, RunLengthBitmapsDecode) {
  for (int bits : {8, 4}) {
    SCOPED_TRACE(bits);
    PicturePtr p = host_.LoadPicture(Write(bits == 8 ? "a.rle" : "b.rle", RleBitmap(bits)));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 4);
    ASSERT_EQ(p->height, 2);
    EXPECT_EQ(p->pixels[0], 0xFF000000u);
    EXPECT_EQ(p->pixels[1], 0xFF000000u);
    EXPECT_EQ(p->pixels[2], 0xFFFF0000u);
    EXPECT_EQ(p->pixels[4], 0xFFFF0000u);
  }
}

TEST_F(PictureTest, BitmapsAndIconsDecodeByTheirContent) {
  QImage green(16, 16, QImage::Format_ARGB32);
  green.fill(QColor(0, 255, 0));
  for (const char* format : {"bmp", "ico"}) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(green.save(&buffer, format));
    // A device-independent bitmap is a bitmap under another name.
    const QString name = QString("p.") + (QString(format) == "bmp" ? "dib" : format);
    PicturePtr p = host_.LoadPicture(Write(name, bytes));
    ASSERT_TRUE(p) << format;
    EXPECT_EQ(p->width, 16);
    EXPECT_EQ(p->pixels[0] & 0x00FFFFFFu, 0x0000FF00u) << format;
  }
}

// A FIFO or a folder under a picture's name is refused at once: nothing waits for a writer.
TEST_F(PictureTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = dir_.filePath("x.bmp").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(fifo), dosfs::kPathFileAccessError);
  const std::string wmfFifo = dir_.filePath("x.wmf").toStdString();
  ASSERT_EQ(::mkfifo(wmfFifo.c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf(wmfFifo), dosfs::kPathFileAccessError);
  ASSERT_TRUE(QDir(dir_.path()).mkdir("folder.bmp"));
  EXPECT_EQ(ErrorOf(dir_.filePath("folder.bmp").toStdString()), dosfs::kFileNotFound);
}

TEST_F(PictureTest, WhatDoesNotDecodeIsRefused) {
  EXPECT_EQ(ErrorOf(Write("text.bmp", "not a picture")), 481);
  EXPECT_EQ(ErrorOf(dir_.filePath("missing.bmp").toStdString()), dosfs::kFileNotFound);
  // A header that claims 16000 x 16000 pixels (a gigabyte) is refused before anything is
  // allocated.
  QByteArray huge = RleBitmap(8);
  QDataStream s(&huge, QIODevice::ReadWrite);
  s.setByteOrder(QDataStream::LittleEndian);
  s.device()->seek(18);
  s << qint32(16000) << qint32(16000);
  EXPECT_EQ(ErrorOf(Write("huge.bmp", huge)), dosfs::kOutOfMemory);

  // Metafiles go to a decoder of their own, which refuses what is none.
  const std::string wmf = Write("draw.wmf", "not a metafile at all");
  EXPECT_EQ(ErrorOf(wmf), 481);
  EXPECT_EQ(ErrorOf(Write("draw.emf", "nor this")), 481);
  // A real one: a 100 x 50 metafile with nothing drawn, through the platform's renderer.
  QByteArray meta;
  {
    QDataStream m(&meta, QIODevice::WriteOnly);
    m.setByteOrder(QDataStream::LittleEndian);
    m << quint16(1) << quint16(9) << quint16(0x0300) << quint32(9 + 5 + 5 + 3) << quint16(1) << quint32(5)
      << quint16(0);
    m << quint32(5) << quint16(0x020B) << quint16(0) << quint16(0);     // window origin
    m << quint32(5) << quint16(0x020C) << quint16(50) << quint16(100);  // window extent
    m << quint32(3) << quint16(0);                                      // end
  }
  PicturePtr drawn = host_.LoadPicture(Write("plain.wmf", meta));
  ASSERT_TRUE(drawn);
  EXPECT_FALSE(drawn->Empty());

  auto decoded = std::make_shared<Picture>();
  decoded->width = decoded->height = 1;
  decoded->pixels = {0xFFFFFFFFu};
  host_.SetMetafileDecoder(
      [&](const std::string& path) -> PicturePtr { return path == wmf ? decoded : nullptr; });
  EXPECT_EQ(host_.LoadPicture(wmf), decoded);
}

TEST(QtHost, TextMeasuresAndScreenAreInTwips) {
  qt::QtHost host;
  const Font font;
  const TextExtent one = host.MeasureText(font, "W");
  const TextExtent two = host.MeasureText(font, "WW");
  const TextExtent lines = host.MeasureText(font, "WW\r\nW");
  EXPECT_GT(one.width, 0);
  EXPECT_NEAR(two.width, 2 * one.width, 15);
  EXPECT_DOUBLE_EQ(lines.width, two.width);
  EXPECT_DOUBLE_EQ(lines.height, 2 * one.height);

  Application app(host);
  qt::ApplyPrimaryScreen(app);
  const QRect g = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(app.GetScreen().width, g.width() * 15);
  EXPECT_EQ(app.GetScreen().height, g.height() * 15);
}

}  // namespace
}  // namespace zx::test
