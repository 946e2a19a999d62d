// The program's resources as the layer sees them: the texts of every dialog
// fit their controls and every dialog stands on the screen, on a VGA, an EGA
// and a CGA screen (a cut text is a fault a user sees), and the three logo
// bitmaps decode to their sizes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "resources/resources.h"
#include "win16/backend/headless/headless.h"
#include "win16/gdi/gdi_internal.h"
#include "win16/host.h"
#include "win16/metrics.h"
#include "win16/resource_registry.h"
#include "win16/windows.h"

namespace {

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        win16::StartLayer(desktop);
        RegisterProgramResources();
        instance = win16::NewInstance();
        win16::SetCurrentInstance(instance);
    }
    void TearDown() override { win16::StopLayer(); }

    win16::backend::HeadlessBackend desktop{640, 480, true};
    HINSTANCE instance = 0;
};

bool IsText(const win16::DialogItemTemplate& item) {
    std::string cls = item.className;
    DWORD kind = item.style & 0x000F;
    if (cls == "static") {
        return kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT;
    }
    return cls == "button";
}

const char* const DIALOGS[] = {"LULL", "ABOUT", "REGISTER", "PASSWORD", "MODPASSWORD", "UNLOCK"};

// The same on each kind of screen: VGA, EGA's 350 lines, and CGA's 200
// lines of tall pixels, where the font's cell is 8 lines.
struct Screen {
    int width;
    int height;
};

class ResourcesOnScreen : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        win16::StartLayer(desktop);
        RegisterProgramResources();
        instance = win16::NewInstance();
        win16::SetCurrentInstance(instance);
    }
    void TearDown() override { win16::StopLayer(); }

    win16::backend::HeadlessBackend desktop{GetParam().width, GetParam().height, true};
    HINSTANCE instance = 0;
};

TEST_P(ResourcesOnScreen, EveryTextFitsItsControl) {
    // A check box's text stands beside its box, which takes about a line's height.
    const int checkBoxRoom = win16::gdi::LineHeight();
    for (const char* name : DIALOGS) {
        const win16::DialogTemplate* dialog = win16::FindDialogResource(name);
        ASSERT_NE(dialog, nullptr) << name;
        for (int i = 0; i < dialog->itemCount; ++i) {
            const win16::DialogItemTemplate& item = dialog->items[i];
            if (!IsText(item)) {
                continue;
            }
            std::string text = item.text;
            int room = win16::metrics::DialogUnitsToPixelsX(item.cx);
            if ((item.style & 0x000F) == BS_AUTOCHECKBOX) {
                room -= checkBoxRoom;
            }
            EXPECT_LE(win16::gdi::TextWidth(text.c_str(), static_cast<int>(text.size()), true), room)
                << name << " item " << item.id << " \"" << text << "\"";
            EXPECT_LE(win16::gdi::LineHeight(), win16::metrics::DialogUnitsToPixelsY(item.cy) + 2)
                << name << " item " << item.id;
        }
    }
}

// The fee notice tells the terms the program comes under: those of the
// licence beside its source. It names no place to send anything to, since the
// project has no published address.
TEST_F(ProgramResources, FeeNoticeNamesTheLicenceOfTheSource) {
    std::ifstream licence(std::string(VS_SOURCE_DIR) + "/LICENSE");
    ASSERT_TRUE(licence) << "no LICENSE beside the source";
    std::string title;
    std::string version;
    std::getline(licence, title);
    std::getline(licence, version);
    EXPECT_NE(title.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos) << title;
    EXPECT_NE(version.find("Version 3"), std::string::npos) << version;

    const win16::DialogTemplate* notice = win16::FindDialogResource("REGISTER");
    ASSERT_NE(notice, nullptr);
    std::string text;
    for (int i = 0; i < notice->itemCount; ++i) {
        text += std::string(notice->items[i].text) + " ";
    }
    EXPECT_NE(text.find("GNU General Public License, version 3 or later"), std::string::npos) << text;
    for (const char* nowhere : {"repository", "send", "@", "http"}) {
        EXPECT_EQ(text.find(nowhere), std::string::npos) << "\"" << nowhere << "\" in: " << text;
    }
}

BOOL QuietProc(HWND, UINT msg, WPARAM, LPARAM) {
    return msg == WM_INITDIALOG ? TRUE : FALSE;
}

// Frame, caption and all: a dialog that stood partly off the screen would
// hide its caption and its system-menu box.
TEST_P(ResourcesOnScreen, EveryDialogStandsOnTheScreen) {
    for (const char* name : DIALOGS) {
        HWND dlg = CreateDialog(instance, name, 0, QuietProc);
        ASSERT_NE(dlg, 0) << name;
        RECT r;
        GetWindowRect(dlg, &r);
        EXPECT_GE(r.left, 0) << name;
        EXPECT_GE(r.top, 0) << name;
        EXPECT_LE(r.right, GetParam().width) << name;
        EXPECT_LE(r.bottom, GetParam().height) << name;
        DestroyWindow(dlg);
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, ResourcesOnScreen,
                         ::testing::Values(Screen{640, 480}, Screen{640, 350}, Screen{640, 200}),
                         [](const auto& info) { return std::to_string(info.param.height) + "_lines"; });

TEST_F(ProgramResources, LogoBitmapsHaveTheirSizes) {
    struct Size {
        const char* name;
        int height;
    };
    for (Size s : {Size{"logo", 88}, Size{"ega", 69}, Size{"cga", 39}}) {
        HBITMAP bitmap = LoadBitmap(instance, s.name);
        ASSERT_NE(bitmap, 0) << s.name;
        BITMAP info{};
        ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmWidth, 280) << s.name;
        EXPECT_EQ(info.bmHeight, s.height) << s.name;
        DeleteObject(bitmap);
    }
}

}  // namespace
