#include "Fonts.h"
#include "FormFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>

using namespace tarmaq;
using namespace tarmaq::test;

namespace {

// The window as the program shows it: its style sheet and fonts.
struct CaptionTest : FormFixture {
    CaptionTest() {
        QFile style(QStringLiteral(":/styles/Amakrits.qss"));
        if (style.open(QIODevice::ReadOnly))
            qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        const bool provided = app::ProvideTahoma();
        std::printf("Tahoma or a font with its metrics: %s\n", provided ? "yes" : "no");
    }
    ~CaptionTest() override { qApp->setStyleSheet(QString()); }
};

// The room a control gives its caption, and the caption's width in the control's font.
struct Caption {
    QString text;
    int room;
    int needed;
};

std::optional<Caption> CaptionOf(QWidget* widget) {
    const QFontMetrics metrics(widget->font());
    if (auto* check = qobject_cast<QCheckBox*>(widget);
        check || qobject_cast<QRadioButton*>(widget)) {
        auto* button = static_cast<QAbstractButton*>(widget);
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const auto element = check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        const QRect contents = button->style()->subElementRect(element, &option, button);
        return Caption{button->text(), contents.width(), metrics.horizontalAdvance(button->text())};
    }
    if (auto* label = qobject_cast<QLabel*>(widget);
        label && !label->wordWrap() && !label->text().contains(QLatin1Char('\n')))
        return Caption{label->text(), label->contentsRect().width(),
                       metrics.horizontalAdvance(label->text())};
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        return Caption{group->title(), std::min(title.width(), group->width()),
                       metrics.horizontalAdvance(group->title())};
    }
    if (auto* push = qobject_cast<QPushButton*>(widget))
        return Caption{push->text(), push->contentsRect().width(),
                       metrics.horizontalAdvance(push->text())};
    return std::nullopt;
}

} // namespace

// Every caption on every tab fits its control on this desktop, with the fonts it has.
// The settings tab is saved as a picture for a person to look at.
TEST_F(CaptionTest, NoCaptionIsCut) {
    Open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    Ui().PageControl->setCurrentWidget(Ui().SettingsPage);
    QTest::qWait(100);
    form->grab().save(QStringLiteral("settings-tab.png"));
    const auto fontInUse = QFontInfo(Ui().MoneyCheck->font()).family().toStdString();
    std::printf("the window's captions are in %s\n", fontInUse.c_str());
    int checked = 0;
    for (auto* widget : Ui().PageControl->findChildren<QWidget*>()) {
        const auto caption = CaptionOf(widget);
        if (!caption || caption->text.isEmpty())
            continue;
        ++checked;
        EXPECT_LE(caption->needed, caption->room)
            << widget->objectName().toStdString() << " \"" << caption->text.toStdString()
            << "\" in " << fontInUse;
    }
    EXPECT_GE(checked, 12) << "the captions of the four tabs were looked at";

    // The keys count beside the status line, at a count of four digits.
    form->Session().Listeners().KeysCounted(u"Найдено ключей: 1000");
    QTest::qWait(50);
    auto* keys = form->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    ASSERT_NE(keys, nullptr);
    const auto caption = CaptionOf(keys);
    ASSERT_TRUE(caption);
    EXPECT_LE(caption->needed, caption->room) << "\"" << caption->text.toStdString() << "\"";
    EXPECT_LE(keys->geometry().right(), Ui().StatusBar->contentsRect().right())
        << "within the window";
}

// The browser's view is set up before the window is first shown, so showing "Просмотр"
// the first time does not make the system create a new native window (no flicker, and
// tools that follow the window keep it).
TEST_F(CaptionTest, TheWindowKeepsItsNativeWindow) {
    Open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const WId before = form->winId();
    Ui().PageControl->setCurrentWidget(Ui().WebPage);
    QTest::qWait(1500);
    Ui().PageControl->setCurrentWidget(Ui().MainPage);
    QTest::qWait(200);
    EXPECT_EQ(form->winId(), before);
    EXPECT_EQ(form->windowHandle()->winId(), before);
}
