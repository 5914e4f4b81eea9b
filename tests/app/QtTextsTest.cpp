// Qt's own texts in the program's language: the settings question's buttons, a text
// field's context menu, the page's context menu.
#include "QtTexts.h"

#include <QAction>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using tarmaq::app::LoadQtTexts;

// Loads Qt's Russian translations into the application and reads the texts back from real widgets.
// LoadQtTexts returns how many translations it loaded: 2 when both are found, 0 for a folder that
// does not exist. It runs before any widget is made, so that they are created with the translated
// texts. The last test stands apart and covers how test failures print Qt strings.
TEST(QtTexts, ButtonsAndMenusSpeakRussian) {
    ASSERT_EQ(LoadQtTexts(*QCoreApplication::instance()), 2)
        << "qtbase_ru and qtwebengine_ru (qt6-translations-l10n) in "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
    QMessageBox box(QMessageBox::Warning, "Tarmaq Bot", "Вы уже посетили раздел настроек?",
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Да");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Нет");

    QLineEdit edit;
    // The caller owns this menu, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList items;
    for (const auto* action : menu->actions())
        items << action->text().remove('&').section('\t', 0, 0); // without the shortcut
    EXPECT_TRUE(items.contains("Копировать")) << items.join(", ").toStdString();

    QWebEnginePage page;
    // This text belongs to the web engine's translation, the ones above to qtbase's.
    EXPECT_EQ(page.action(QWebEnginePage::Back)->text(), "Назад");
}

TEST(QtTexts, WithoutTheTranslationsNothingIsLoaded) {
    EXPECT_EQ(LoadQtTexts(*QCoreApplication::instance(), "/nonexistent-translations"), 0);
}

TEST(Printers, AQStringPrintsAsItsText) {
    EXPECT_EQ(::testing::PrintToString(QString("Следующий цикл в 14:32")),
              "u\"Следующий цикл в 14:32\"");
    EXPECT_EQ(::testing::PrintToString(QStringView(u"Стоп")), "u\"Стоп\"");
}
