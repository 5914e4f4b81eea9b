/*
 * Checks that a set of boxes has at most one guarded error box open at a time, and that the real
 * Qt boxes look and answer as expected. The rule is tried first on boxes that only record their
 * texts and can make further calls from inside the first one, as if it were still open. The Qt
 * boxes come up for real: one that waits is pressed by a timer running in its own event loop,
 * while an opened one returns at once and is looked for afterwards. Both ways of showing an error
 * share one guard, so the last test mixes them.
 */
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

using namespace tarmaq;
using app::MessageBoxes;

namespace {

// Boxes that, while the first one is open, run what the test asks.
struct OpenBoxes : MessageBoxes {
    // Texts in the order the boxes came up; a refused error never gets here.
    std::vector<QString> shown;
    std::function<void()> whileFirstOpen;
    Answer Show(QWidget*, const QString& text, Icon icon, Buttons buttons) override {
        EXPECT_EQ(icon, Icon::Stop);
        EXPECT_EQ(buttons, Buttons::Ok);
        shown.push_back(text);
        // The text is already stored, so a box shown from inside the callback finds a size of 2
        // and does not run it again. Later boxes do not run it either.
        if (shown.size() == 1 && whileFirstOpen)
            whileFirstOpen();
        return Answer::Ok;
    }
};

} // namespace

TEST(MessageBoxes, OneErrorBoxAtATimeForEachSetOfBoxes) {
    OpenBoxes boxes;
    OpenBoxes others;
    // Both flags start as the opposite of what is expected, so a callback that never ran fails the
    // test.
    bool secondShown = true;
    bool othersShown = false;
    boxes.whileFirstOpen = [&] {
        secondShown = boxes.ShowError("second");
        // Error does not go through the guard: its box is shown although the first is still open,
        // and stands second in the list below.
        boxes.Error(nullptr, "not an error box of ShowError's");
        othersShown = others.ShowError("other");
    };
    EXPECT_TRUE(boxes.ShowError("first"));
    EXPECT_FALSE(secondShown) << "the first one was open";
    EXPECT_TRUE(othersShown) << "another set of boxes has a guard of its own";
    EXPECT_TRUE(boxes.ShowError("third")) << "the first one is closed";
    EXPECT_EQ(boxes.shown,
              (std::vector<QString>{"first", "not an error box of ShowError's", "third"}));
    EXPECT_EQ(others.shown, std::vector<QString>{"other"});
}

TEST(MessageBoxes, AnErrorBoxLeftByAnExceptionIsClosed) {
    OpenBoxes boxes;
    // The exception leaves through ShowError, so the guard has to be released while the stack
    // unwinds. The second call does not throw, as the callback runs only for the first box.
    boxes.whileFirstOpen = [] { throw std::runtime_error("left"); };
    EXPECT_THROW(boxes.ShowError("first"), std::runtime_error);
    EXPECT_TRUE(boxes.ShowError("second"));
    EXPECT_EQ(boxes.shown, (std::vector<QString>{"first", "second"}));
}

// The program's boxes as the player sees them: the caption, the text, the icon, the
// buttons, modal to the whole program, and the answer of the button pressed.
TEST(MessageBoxes, TheProgramsBoxesAreQtsOwn) {
    using Icon = MessageBoxes::Icon;
    using Buttons = MessageBoxes::Buttons;
    using Answer = MessageBoxes::Answer;
    struct Case {
        Icon icon;
        Buttons buttons;
        QMessageBox::StandardButton pressed;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButtons qtButtons;
        Answer answer;
    };
    const Case cases[] = {
        {Icon::Stop, Buttons::Ok, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok,
         Answer::Ok},
        {Icon::Information, Buttons::Ok, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok,
         Answer::Ok},
        {Icon::Warning, Buttons::YesNo, QMessageBox::Yes, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No, Answer::Yes},
        {Icon::Warning, Buttons::YesNo, QMessageBox::No, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No, Answer::No},
    };
    app::QtMessageBoxes boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.pressed));
        QWidget parent;
        bool seen = false;
        // Show does not return until its box is closed, so the box can only be examined and
        // pressed from a timer that fires meanwhile. It repeats every 10 ms until the box is the
        // active modal widget.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return; // not up yet
            look.stop();
            seen = true;
            EXPECT_EQ(box->windowTitle(), "Tarmaq Bot");
            EXPECT_EQ(box->text(), "Сначала введите ваш логин и пароль!");
            EXPECT_EQ(box->icon(), c.qtIcon);
            EXPECT_EQ(box->standardButtons(), c.qtButtons);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            EXPECT_EQ(box->parentWidget(), &parent);
            // Comes last, since the click closes the box and lets Show return with the answer for
            // that button.
            box->button(c.pressed)->click();
        });
        look.start(10);
        EXPECT_EQ(boxes.Show(&parent, "Сначала введите ваш логин и пароль!", c.icon, c.buttons),
                  c.answer);
        // A Show that gave the right answer without putting up a box would pass the check above
        // but fail here.
        EXPECT_TRUE(seen);
    }
}

// The boxes the bot waits on are opened, not run: the call returns at once with the box up,
// and closing it is told afterwards. The error box keeps its rule of one at a time.
TEST(MessageBoxes, OpenedBoxesReturnAtOnceAndTellWhenTheyAreClosed) {
    app::QtMessageBoxes boxes;
    QWidget parent;
    // Runs the event loop until a modal message box is up, and gives nullptr if none appears in
    // time; callers assert on that before they use the pointer.
    const auto openBox = [] {
        QMessageBox* box = nullptr;
        const bool up = QTest::qWaitFor([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box != nullptr;
        });
        return up ? box : nullptr;
    };

    int closed = 0;
    boxes.Open(&parent, "Для входа в игру, нажмите кнопку 'Войти' на странице игры.",
               MessageBoxes::Icon::Information, [&] { ++closed; });
    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(closed, 0) << "open until it is closed";
    EXPECT_EQ(box->windowTitle(), "Tarmaq Bot");
    EXPECT_EQ(box->text(), "Для входа в игру, нажмите кнопку 'Войти' на странице игры.");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->parentWidget(), &parent);
    box->button(QMessageBox::Ok)->click();
    // The callback may come through the event loop after the click, so it is waited for rather
    // than checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }));
    // The old box has to be gone before the next openBox(), which would otherwise return it as the
    // new one.
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));

    int errorsClosed = 0;
    EXPECT_TRUE(boxes.OpenError("first", [&] { ++errorsClosed; }));
    box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // A refused call is not expected to report a closing: the count goes to 1 with the first box
    // and to 2 with the fourth.
    EXPECT_FALSE(boxes.OpenError("second", [&] { ++errorsClosed; })) << "the first is open";
    // Were the guard not shared with OpenError, this call would put up a box that nothing here
    // presses, and would wait on it.
    EXPECT_FALSE(boxes.ShowError("third")) << "nor may a box that waits come over it";
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorsClosed == 1; }));
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    // The guard lasts until the box is closed, not merely until OpenError returns, and is free
    // again by now.
    EXPECT_TRUE(boxes.OpenError("fourth", [&] { ++errorsClosed; })) << "the first is closed";
    box = openBox();
    ASSERT_NE(box, nullptr);
    // The text shows that this is the new box and not the first one found again.
    EXPECT_EQ(box->text(), "fourth");
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return errorsClosed == 2; }));
}
