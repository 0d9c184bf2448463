// Widget tests run inside one QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <locale>

namespace {

// Every test starts with the input state of a fresh process. Qt Test keeps the
// mouse buttons a test pressed (and a double click's button) down for all later
// events until they are released, and a popup or modal window left open takes
// every later press: either makes the next test's widgets see what it did not do.
class TFreshInputState : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            if (QApplication::activePopupWidget() == popup) break;
        }
        while (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            if (QApplication::activeModalWidget() == modal) break;
        }
        if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
        QTestPrivate::qtestMouseButtons = Qt::NoButton;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::locale::global(std::locale::classic());
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TFreshInputState);
    return RUN_ALL_TESTS();
}
