#pragma once

// A main window on settings, keys and a registry of the test's own.

#include "ActivityLog.h"
#include "Autostart.h"
#include "Protect.h"
#include "Registry.h"
#include "ScriptedMessageBoxes.h"
#include "TempDir.h"
#include "TrayIcon.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <QButtonGroup>
#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

namespace tarmaq::test {

inline const std::u16string SoundPath =
    u"\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";

struct FormFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path settings = dir / "settings.ini";
    platform::SodiumProtector protector{dir / "keys" / "password.key", "machine"};
    platform::MemoryHive hive;
    ScriptedMessageBoxes boxes;               // the window's; a test scripts their answers
    std::unique_ptr<app::ShownSession> shown; // the window's session, made before it
    std::unique_ptr<app::TForm1> form;
    app::SiteAddresses sites = app::SiteAddresses::FromBuild();
    std::filesystem::path autostartEntry; // none: the window has no autostart box
    QStringList trayMessages;             // shown beside the icon of the window last opened
    int timeScale = 1;                    // the session's periods and waits, compressed

    FormFixture() {
        hive.AddKey(u"S-1-5-18");
        hive.AddKey(u"S-1-5-21-1-2-3-1001" + SoundPath, u"click.wav");
        hive.SetCurrentUser(u"S-1-5-21-1-2-3-1001");
    }
    ~FormFixture() override {
        form.reset();
        shown.reset();
    }

    app::TForm1& Open() {
        // A window opened again is a new program: its session goes with the window before it.
        form.reset();
        shown = std::make_unique<app::ShownSession>(
            app::SessionEnvironment{settings, &protector, &hive, sites, {}, {}, timeScale});
        app::FormEnvironment environment{*shown, boxes, {}, {}};
        if (!autostartEntry.empty()) {
            environment.autostartEnabled = [this] {
                return shell::AutostartEnabled(autostartEntry, "/usr/bin/tarmaq-bot", settings);
            };
            environment.setAutostart = [this](bool on) {
                shell::SetAutostart(on, autostartEntry, "/usr/bin/tarmaq-bot", settings);
            };
        }
        form = std::make_unique<app::TForm1>(std::move(environment));
        trayMessages.clear();
        QObject::connect(&form->Tray(), &app::TrayIcon::MessageShown,
                         [this](const QString& text) { trayMessages << text; });
        return *form;
    }
    Ui::TForm1& Ui() { return form->Controls(); }
    QString Status() { return form->StatusPanel(0).text(); }
    // The status text whole: the panel shows the program's own long texts shortened.
    QString StatusWhole() { return form->StatusPanel(0).toolTip(); }
};

} // namespace tarmaq::test
