// The Windows program's dialog template (a resource script) and the Qt
// window's template describe one window: the same controls in the same
// order, with the same ids, texts, positions, sizes, alignment and tab stops,
// and the same caption and size.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ui/qt/DialogTemplate.h"

namespace {

// Reads the resource script as text and compares it with the entries of DialogControls().
// ParseScript first collects the id names from the header, then takes the script line by line,
// cuts each control statement into arguments and has ParseControl turn them into a ScriptControl.
// The test pairs the two lists by position, so a control that has moved in one of them fails as
// well. Both files are read from the source tree when the test runs.
const std::string kSourceDir = FW_SOURCE_DIR;

// A file that cannot be opened gives an empty string and no error. For the ids header this leaves
// the map empty, and the first lookup in ParseControl then throws.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "#define NAME 1000" and "#define NAME (-1)" of the ids header.
std::map<std::string, int> IdsByName()
{
    std::map<std::string, int> ids;
    const std::string header = ReadFile(kSourceDir + "/ui/services/ControlIds.h");
    // The parentheses are optional and stay outside the second group, so "(-1)" yields -1.
    const std::regex define(R"(#define (\w+) \(?(-?\d+)\)?)");
    for (std::sregex_iterator it(header.begin(), header.end(), define), end; it != end; ++it)
        ids[(*it)[1]] = std::stoi((*it)[2]);
    return ids;
}

// The statement's words between commas; a quoted text keeps its commas.
std::vector<std::string> SplitArguments(const std::string& text)
{
    // Starts with one empty argument, so back() is valid from the first character on.
    std::vector<std::string> args(1);
    bool quoted = false;
    for (char c : text) {
        // The quotation marks stay in the argument, and Unquoted removes them later. The comma in
        // "Version(ui.rd.gps,db):" therefore does not split the text.
        if (c == '"')
            quoted = !quoted;
        if (c == ',' && !quoted)
            args.emplace_back();
        else
            args.back() += c;
    }
    for (std::string& arg : args) {
        // An argument of spaces only becomes empty here. The next line then finds nothing, and
        // npos + 1 wraps to 0, which is a valid position.
        arg.erase(0, arg.find_first_not_of(' '));
        arg.erase(arg.find_last_not_of(' ') + 1);
    }
    return args;
}

std::string Unquoted(const std::string& text)
{
    return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

// A control as the resource script gives it, in the Qt template's terms.
struct ScriptControl {
    int id = 0;
    ControlKind kind{};
    std::string text;
    int x = 0, y = 0, w = 0, h = 0;
    Qt::Alignment alignment; // statics only
    bool tabStop = false;
};

ScriptControl ParseControl(const std::string& keyword, const std::vector<std::string>& args,
                           const std::map<std::string, int>& ids)
{
    ScriptControl c;
    // EDITTEXT has no text; CONTROL names its class and style before the geometry.
    const bool hasText = keyword != "EDITTEXT";
    const std::size_t idAt = hasText ? 1 : 0;
    const std::size_t geometryAt = keyword == "CONTROL" ? 4 : idAt + 1;
    c.text = hasText ? Unquoted(args[0]) : "";
    c.id = ids.at(args[idAt]);
    c.x = std::stoi(args[geometryAt]);
    c.y = std::stoi(args[geometryAt + 1]);
    c.w = std::stoi(args[geometryAt + 2]);
    c.h = std::stoi(args[geometryAt + 3]);
    const std::string style =
        keyword == "CONTROL" ? args[3] : (args.size() > geometryAt + 4 ? args[geometryAt + 4] : "");
    const std::map<std::string, ControlKind> kinds = {
        {"PUSHBUTTON", ControlKind::PushButton}, {"EDITTEXT", ControlKind::EditBox},
        {"CONTROL", ControlKind::ProgressBar},   {"LTEXT", ControlKind::StaticText},
        {"CTEXT", ControlKind::StaticText},      {"RTEXT", ControlKind::StaticText},
        {"GROUPBOX", ControlKind::GroupBox},     {"AUTOCHECKBOX", ControlKind::CheckBox},
    };
    c.kind = kinds.at(keyword);
    if (keyword == "CONTROL") {
        EXPECT_EQ(Unquoted(args[2]), "msctls_progress32");
    }
    if (c.kind == ControlKind::StaticText) {
        c.alignment = keyword == "LTEXT" ? Qt::AlignLeft : keyword == "CTEXT" ? Qt::AlignHCenter : Qt::AlignRight;
        c.alignment |= style.find("SS_CENTERIMAGE") != std::string::npos ? Qt::AlignVCenter : Qt::AlignTop;
    }
    // Buttons, check boxes and edit boxes are tab stops unless the style says not.
    c.tabStop = (c.kind == ControlKind::PushButton || c.kind == ControlKind::EditBox ||
                 c.kind == ControlKind::CheckBox || style.find("WS_TABSTOP") != std::string::npos) &&
                style.find("NOT WS_TABSTOP") == std::string::npos;
    return c;
}

struct Script {
    std::string caption;
    int width = 0, height = 0;
    std::vector<ScriptControl> controls;
};

Script ParseScript()
{
    const std::map<std::string, int> ids = IdsByName();
    std::ifstream in(kSourceDir + "/ui/win32/TesselDialog.rc");
    const std::regex dialog(R"(IDD_TESSEL_DIALOG DIALOGEX 0, 0, (\d+), (\d+))");
    // The custom delimiter is needed because the pattern itself contains a parenthesis followed by
    // a quotation mark, which would end a plain raw string.
    const std::regex caption(R"re(CAPTION "(.*)")re");
    // The whole line has to match, so a control statement must be indented and stand on a single
    // line.
    const std::regex control(R"(\s+(PUSHBUTTON|EDITTEXT|CONTROL|LTEXT|CTEXT|RTEXT|GROUPBOX|AUTOCHECKBOX)\s+(.*))");
    Script script;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, dialog)) {
            script.width = std::stoi(m[1]);
            script.height = std::stoi(m[2]);
        } else if (std::regex_match(line, m, caption)) {
            script.caption = m[1];
        } else if (std::regex_match(line, m, control)) {
            script.controls.push_back(ParseControl(m[1], SplitArguments(m[2]), ids));
        }
    }
    return script;
}

TEST(WindowsTemplate, AgreesWithTheQtWindowsTemplate)
{
    const Script script = ParseScript();
    EXPECT_EQ(script.caption, kDialogCaption);
    EXPECT_EQ(script.width, kDialogWidthDu);
    EXPECT_EQ(script.height, kDialogHeightDu);
    const std::vector<ControlTemplate>& qt = DialogControls();
    // Stops on different lengths, because the loop indexes both lists with the same i.
    ASSERT_EQ(script.controls.size(), qt.size());
    for (std::size_t i = 0; i < qt.size(); ++i) {
        const ScriptControl& rc = script.controls[i];
        const ControlTemplate& t = qt[i];
        SCOPED_TRACE(testing::Message() << "control " << i << ", id " << t.id);
        EXPECT_EQ(rc.id, t.id);
        EXPECT_EQ(rc.kind, t.kind);
        EXPECT_EQ(rc.text, t.text);
        // Comparing the four numbers as one vector shows the full geometry of both sides when it
        // fails.
        EXPECT_EQ(std::vector<int>({rc.x, rc.y, rc.w, rc.h}), std::vector<int>({t.x, t.y, t.w, t.h}));
        EXPECT_EQ(rc.tabStop, t.tabStop);
        if (t.kind == ControlKind::StaticText) {
            EXPECT_EQ(rc.alignment, t.alignment);
        }
    }
}

} // namespace
