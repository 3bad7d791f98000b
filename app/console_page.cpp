/*
 * Keeps a model of the page's elements, keyed by names such as ".c1" or "#f2", and changes it as
 * the host forwards page calls through Call. SetState stores each raw value in first-write order.
 * It then hands the value to a helper for its category, which turns numbers into texts, colours
 * and buttons using the page_protocol tables. Every element change goes through Write. Write drops
 * values that did not change and prints one labelled line per change, except for the per-key cells
 * and ".pc", which it stores without printing. ToJson dumps the raw state, all elements, the
 * verdict and an optional fetch failure.
 */
#include "app/console_page.h"

#include <nlohmann/json.hpp>

#include "dialog/page_protocol.h"

namespace nestora {
namespace {

namespace protocol = page_protocol;

// Readable names for the printed lines; Label prints an element that is not listed here under its
// own name.
const std::map<std::string, std::string> kLabels = {
    {".status_check", "状态"},
    {".status_result", "检测结果"},
    {".c1", "操作系统版本"},
    {".c2", "注册表"},
    {".c3", "Host文件"},
    {".c4", "CFCA根证书"},
    {".c5", "网络连接"},
    {".c6", "DNS解析"},
    {".c7", "网银服务"},
    {".c8", "IE版本"},
    {".c9", "禁止修改IE浏览器首页"},
    {".c10", "IE安全级别"},
    {".c11", "网银可信站点加入"},
    {".i1", "密码输入控件"},
    {".i2", "签名控件"},
    {".i3", "USBKey驱动（检测页）"},
    {"#i3", "USBKey驱动（安装页）"},
    {"#k3", "USBKey驱动版本"},
    {"#keytype", "USBKey类型"},
    {"#usbkeysn", "USBKey"},
    {"#drivers", "USBKey驱动行（检测页）"},
    {"#usbdriver", "USBKey驱动行（安装页）"},
    {"#f2", "注册表"},
    {"#f3", "Host文件"},
    {"#f4", "CFCA根证书"},
    {"#f9", "禁止修改IE浏览器首页"},
    {"#f10", "IE安全级别"},
    {"#f11", "网银可信站点加入"},
    {"#d1", "密码输入控件（安装页）"},
    {"#d2", "签名控件（安装页）"},
    {"#d6", "密码输入控件（检测页）"},
    {"#d7", "签名控件（检测页）"},
    {"#d3", "USBKey驱动（安装页）"},
    {"#d8", "USBKey驱动（检测页）"},
};

// Everywhere else in this file, a PageArg that is not a number is read as a std::string.
bool IsNumber(const PageArg& value) {
    return std::holds_alternative<std::int32_t>(value);
}
// Only valid after IsNumber: std::get throws std::bad_variant_access for a string.
std::int32_t Number(const PageArg& value) {
    return std::get<std::int32_t>(value);
}

// Returns the first name in kOsNames found anywhere in the text, so the table's order decides when
// one name contains another; with no match, the whole text is shown.
std::string OsDisplayName(const std::string& text) {
    for (std::string_view name : protocol::kOsNames) {
        if (text.find(name) != std::string::npos)
            return std::string(name);
    }
    return text;
}

// Linear search; nullptr for an item without detail texts, so SetUsbKey goes on to its other
// cases.
const protocol::DetailTexts* DetailTextsOf(int item) {
    for (const protocol::DetailTexts& texts : protocol::kKeyDetailTexts) {
        if (texts.item == item)
            return &texts;
    }
    return nullptr;
}

std::string Label(const std::string& element) {
    const auto it = kLabels.find(element);
    if (it != kLabels.end())
        return it->second;
    return element;
}

}  // namespace

// These elements are set directly rather than through Write, so nothing is printed, but they exist
// from the start and appear in the JSON even if no call touches them.
ConsolePage::ConsolePage(std::function<void(const std::string&)> print) : print_(std::move(print)) {
    elements_[".status_check"] = PageElement{"正在获取配置", "", "", ""};
    elements_[".status_result"] = PageElement{};
    elements_["#keytype"] = PageElement{"飞天诚信", "", "", ""};
}

// Items 0 and 1 at 1 go through SetOverall: progress becomes 1 and ".pc" becomes (1*233+50)/100 =
// 2. They also become the first two entries of the JSON state, "0/0" and "0/1".
void ConsolePage::Load(int userType) {
    SetState(0, 0, 1);
    SetState(0, 1, 1);
    ShowKeyRows(userType);
}

// Clearing the flag stops Run's loop from calling AnswerGuide again for the same request.
void ConsolePage::ChooseInGuide(int userType) {
    guideRequested_ = false;
    ShowKeyRows(userType);
}

// A setState with fewer than three arguments, or a clearState with fewer than two, or either with
// non-numeric first two arguments, is ignored but still returns true. Only names the page lacks
// return false, which the host turns into DISP_E_UNKNOWNNAME.
bool ConsolePage::Call(std::string_view function, const std::vector<PageArg>& arguments) {
    if (function == "showguide") {
        guideRequested_ = true;
        return true;
    }
    if (function == "setState" && arguments.size() >= 3 && IsNumber(arguments[0]) &&
        IsNumber(arguments[1])) {
        SetState(Number(arguments[0]), Number(arguments[1]), arguments[2]);
        return true;
    }
    if (function == "clearState" && arguments.size() >= 2 && IsNumber(arguments[0]) &&
        IsNumber(arguments[1])) {
        ClearState(Number(arguments[0]), Number(arguments[1]));
        return true;
    }
    return function == "setState" || function == "clearState";
}

// The key joins category and item, e.g. 1 and 5 give "1/5". A key enters order_ only on its first
// write, so a rewrite keeps its place but stores the newest value. The raw value is stored even
// when no helper uses it, e.g. category 2 item 7 or a string in category 2.
void ConsolePage::SetState(int category, int item, const PageArg& value) {
    const std::string key = std::to_string(category) + "/" + std::to_string(item);
    if (!state_.count(key))
        order_.push_back(key);
    state_[key] = value;
    if (category == 0)
        SetOverall(item, value);
    else if (category == 1)
        SetEnvironment(item, value);
    else if (category == 2 && IsNumber(value))
        (item == 1 || item == 2)   ? SetControl(item, Number(value))
        : (item >= 3 && item <= 5) ? SetKey(item, Number(value))
                                   : void();
    else if (category >= 800 && category <= 802)
        SetUsbKey(category, item, value);
}

// Non-numeric values change nothing. Items 0 and 1 accept 0..100 and scale ".pc" to 0..233, e.g.
// 50 gives (50*233+50)/100 = 117. ".pc" is not printed, but progress_ prefixes the next status
// line.
void ConsolePage::SetOverall(int item, const PageArg& value) {
    if (!IsNumber(value))
        return;
    const std::int32_t number = Number(value);
    if ((item == 0 || item == 1) && number >= 0 && number <= 100) {
        progress_ = number;
        elements_[".pc"].text = std::to_string((number * 233 + 50) / 100);
    } else if (item == 2) {
        // An unknown status number leaves the status as it was.
        const std::optional<std::string_view> text =
            protocol::TextOf(protocol::kStatusTexts, number);
        if (!text)
            return;
        // The current element is copied so that only its text changes and its colour is kept.
        PageElement status = elements_[".status_check"];
        status.text = *text;
        Write(".status_check", status);
    } else if (item == 3) {
        verdict_ = number;
        Show(".status_result", number == 0 ? protocol::kVerdictOk : protocol::kVerdictBad,
             number == 0);
    }
}

// Items 1 and 8 take only strings and keep the cell's colour. Items 2, 3, 4, 9, 10 and 11 are
// fixable: 0 shows normal and empties "#fN", anything else puts a "fix(N)" button there. Items 5,
// 6 and 7 show normal or abnormal for numbers; a string is shown in blue for 6 and 7 and ignored
// for 5.
void ConsolePage::SetEnvironment(int item, const PageArg& value) {
    const std::string cell = ".c" + std::to_string(item);
    if (item == 1 || item == 8) {
        if (!IsNumber(value)) {
            const std::string& text = std::get<std::string>(value);
            Write(cell, PageElement{item == 1 ? OsDisplayName(text) : text, elements_[cell].colour,
                                    "", ""});
        }
    } else if (item == 2 || item == 3 || item == 4 || item == 9 || item == 10 || item == 11) {
        if (!IsNumber(value))
            return;
        Show(cell, Number(value) == 0 ? protocol::kTextNormal : protocol::kTextAbnormal,
             Number(value) == 0);
        if (Number(value) == 0)
            Empty("#f" + std::to_string(item));
        else
            PutButton("#f" + std::to_string(item), protocol::kButtonFix, "fix", item);
    } else if (item == 5 || item == 6 || item == 7) {
        if (IsNumber(value))
            Show(cell, Number(value) == 0 ? protocol::kTextNormal : protocol::kTextAbnormal,
                 Number(value) == 0);
        else if (item != 5)
            Show(cell, std::get<std::string>(value), true);
    }
}

// Item 1 or 2 drives the install cell "#d1" or "#d2" and the scan cell "#d6" or "#d7" (item + 5).
// The disabled flag wins over the state and empties only the install cell. Otherwise, the low 30
// bits select the case, and values other than 0, 2, 5 and 6 change nothing.
void ConsolePage::SetControl(int item, std::int32_t value) {
    const std::string state = ".i" + std::to_string(item);
    const std::string installCell = "#d" + std::to_string(item);
    const std::string scanCell = "#d" + std::to_string(item + 5);
    if (value & protocol::kFlagDisabled) {
        Show(state, protocol::kTextDisabled, false);
        Empty(installCell);
        return;
    }
    switch (value & 0x3FFFFFFF) {
        case 0:
            Show(state, protocol::kTextUpToDate, true);
            Empty(installCell);
            PutButton(scanCell, protocol::kButtonUninstall, "uninstall", item);
            break;
        case 2:
            Show(state, protocol::kTextUpgradable, false);
            PutButton(installCell, protocol::kButtonUpgrade, "install", item);
            break;
        case 5:
            Show(state, protocol::kTextMissing, false);
            PutButton(installCell, protocol::kButtonInstall, "install", item);
            PutButton(scanCell, protocol::kButtonInstall, "install", item);
            break;
        case 6:
            Show(state, protocol::kTextMissing, false);
            Empty(installCell);
            Empty(scanCell);
            break;
        default:
            break;
    }
}

// Items 3..5 map to keys_[0..2]. The absent flag is read before the value is masked to its low 28
// bits. All three keys' rows are rewritten each time, silently, because "#key_" cells are not
// printed. The driver cells "#i3", "#d3", "#d8" and ".i3" are shared, so the key written last
// decides them. Install buttons appear for state 5 only while the key is inserted.
void ConsolePage::SetKey(int item, std::int32_t value) {
    KeyRecord& record = keys_[item - 3];
    record.inserted = (static_cast<std::uint32_t>(value) & protocol::kFlagKeyAbsent) == 0;
    value &= 0x0FFFFFFF;
    record.value = value;
    for (int i = 0; i < 3; ++i) {
        const std::string prefix = "#key_" + std::to_string(800 + i) + "_";
        Write(prefix + "1", PageElement{keys_[i].inserted ? "√" : "×", "", "", ""});
        if (const auto driver = protocol::TextOf(protocol::kKeyDriverTexts, keys_[i].value))
            Write(prefix + "2", PageElement{std::string(*driver), "", "", ""});
    }
    if (value == 0) {
        Show("#i3", protocol::kTextUpToDate, true);
        Empty("#d3");
        PutButton("#d8", protocol::kButtonUninstall, "uninstall", item);
        Show(".i3", protocol::kTextUpToDate, true);
    } else if (value == 2) {
        Show("#i3", protocol::kTextUpgradable, false);
        PutButton("#d3", protocol::kButtonUpgrade, "install", item);
        PutButton("#d8", protocol::kButtonUpgrade, "install", item);
        Show(".i3", protocol::kTextUpgradable, false);
    } else if (value == 5 || value == 6) {
        Show("#i3", protocol::kTextMissing, false);
        if (value == 5 && record.inserted) {
            PutButton("#d3", protocol::kButtonInstall, "install", item);
            PutButton("#d8", protocol::kButtonInstall, "install", item);
        } else {
            Empty("#d3");
            Empty("#d8");
        }
        Show(".i3", record.inserted ? protocol::kTextMissing : protocol::kTextKeyNotDetected,
             !record.inserted);
    }
}

// Cells are named "#key_<category>_<item>". A string for item 2 is appended to "#usbkeysn", so
// serials pile up until clearState with item 2 empties the cell. A string for item 8 goes to a
// version cell numbered category - 797: 800 gives "#k3" and 802 gives "#k5".
void ConsolePage::SetUsbKey(int category, int item, const PageArg& value) {
    const std::string cell = "#key_" + std::to_string(category) + "_" + std::to_string(item);
    if (item == 2 && !IsNumber(value)) {
        PageElement serials = elements_["#usbkeysn"];
        serials.text += " USBKey(" +
                        std::string(*protocol::TextOf(protocol::kKeyMakers, category)) +
                        ")  序列号：" + std::get<std::string>(value) + " ;";
        Write("#usbkeysn", serials);
    } else if (const protocol::DetailTexts* texts = DetailTextsOf(item); texts && IsNumber(value)) {
        Write(cell, PageElement{std::string(Number(value) == 0 ? texts->zero : texts->other), "",
                                "", ""});
    } else if (item == 6 && IsNumber(value)) {
        Write(cell, PageElement{std::to_string(Number(value)) + "个", "", "", ""});
    } else if (item == 8 && !IsNumber(value)) {
        Show("#k" + std::to_string(category - 797), "当前驱动版本：" + std::get<std::string>(value),
             true);
    }
}

// Accepts categories 800..803. Items 3..7 blank the key cell with a single space; for items 3..5,
// the version cell chosen by the item number, not the category, is emptied too.
void ConsolePage::ClearState(int category, int item) {
    if (category < 800 || category > 803)
        return;
    if (item == 2) {
        Empty("#usbkeysn");
    } else if (item >= 3 && item <= 7) {
        if (item <= 5)
            Empty("#k" + std::to_string(item));
        Write("#key_" + std::to_string(category) + "_" + std::to_string(item),
              PageElement{" ", "", "", ""});
    }
}

// Only types 1 and 2 show the key rows and set "#keytype"; any other type hides the rows and
// leaves "#keytype" unchanged.
void ConsolePage::ShowKeyRows(int userType) {
    const bool shown = userType == 1 || userType == 2;
    for (const char* row : {"#drivers", "#usbdriver"})
        Write(row, PageElement{shown ? "显示" : "隐藏", "", "", ""});
    if (shown)
        Write("#keytype",
              PageElement{std::string(*protocol::TextOf(protocol::kKeyTypeTexts, userType)), "", "",
                          ""});
}

// Equal values return early, so a repeated setState prints nothing. A status line is prefixed with
// the progress, e.g. "[42%] text". Cells with a button print "[label] → install(1)"; otherwise the
// text is printed, or "（空）" when the text is empty.
void ConsolePage::Write(const std::string& element, PageElement value) {
    PageElement& current = elements_[element];
    if (current == value)
        return;
    current = std::move(value);
    if (element == ".status_check") {
        print_("[" + std::to_string(progress_) + "%] " + current.text);
        return;
    }
    if (element.starts_with("#key_") || element == ".pc")
        return;
    std::string line = "  " + Label(element) + "：";
    if (!current.buttonLabel.empty())
        line += "[" + current.buttonLabel + "] → " + current.button;
    else
        line += current.text.empty() ? "（空）" : current.text;
    print_(line);
}

void ConsolePage::Show(const std::string& element, std::string_view text, bool blue) {
    Write(element, PageElement{std::string(text), blue ? "blue" : "orange", "", ""});
}

// The label serves as both the cell's text and its button label; the call is method plus item,
// e.g. "fix(2)".
void ConsolePage::PutButton(const std::string& element, std::string_view label,
                            const std::string& method, int item) {
    Write(element, PageElement{std::string(label), "blue",
                               method + "(" + std::to_string(item) + ")", std::string(label)});
}

// Only existing elements are emptied, so clearing never adds a new element to the model or the
// JSON.
void ConsolePage::Empty(const std::string& element) {
    if (elements_.count(element))
        Write(element, PageElement{});
}

// "state" follows first-write order through order_, while "elements" follows the sorted order of
// the std::map. An empty colour becomes null, and "button" is written only when one is set. With
// no verdict, "verdict" is null. The dump is indented by two spaces and replaces invalid UTF-8
// instead of throwing.
std::string ConsolePage::ToJson(const std::optional<FetchFailureReport>& fetchFailure) const {
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    for (const std::string& key : order_) {
        const PageArg& value = state_.at(key);
        if (IsNumber(value))
            state[key] = Number(value);
        else
            state[key] = std::get<std::string>(value);
    }
    nlohmann::ordered_json elements = nlohmann::ordered_json::object();
    for (const auto& [name, element] : elements_) {
        nlohmann::ordered_json entry = {{"text", element.text}};
        entry["colour"] = element.colour.empty() ? nlohmann::ordered_json(nullptr)
                                                 : nlohmann::ordered_json(element.colour);
        if (!element.button.empty())
            entry["button"] = element.button;
        elements[name] = entry;
    }
    nlohmann::ordered_json json = {{"state", state}, {"elements", elements}};
    json["verdict"] =
        verdict_ ? nlohmann::ordered_json(*verdict_) : nlohmann::ordered_json(nullptr);
    if (fetchFailure) {
        json["configFetch"] = {{"url", fetchFailure->url},
                               {"reason", config::FetchFailureName(fetchFailure->failure.kind)},
                               {"code", fetchFailure->failure.code},
                               {"message", fetchFailure->failure.message}};
    }
    return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace nestora
