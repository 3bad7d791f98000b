#include "checks/hosts_check.h"

#include <optional>
#include <string_view>
#include <vector>

#include "checks/dns_check.h"
#include "checks/hosts_name_search.h"
#include "checks/hosts_pinning_line.h"
#include "platform/context.h"
#include "platform/files.h"

namespace checks {
namespace {

constexpr std::string_view kHostsFile = "%windir%\\system32\\drivers\\etc\\hosts";
constexpr std::string_view kBackupSuffix = ".bak";
// Backups are never overwritten: the first free one of hosts.bak, hosts.bak.1, hosts.bak.2 ...
// up to this number is taken.
constexpr int kMostBackups = 1000;
constexpr std::string_view kTemporarySuffix = ".nestora-new";

// The configured names without the white space around them and without the trailing dot of
// the fully qualified form; names that still hold a line feed cannot be on one line and are
// left out.
std::vector<std::string> PinnableNames(const config::ConfigSection& section) {
    constexpr std::string_view kBlanks = " \t\r\n";
    std::vector<std::string> names;
    for (const config::ConfigEntry& entry : section.entries) {
        const size_t first = entry.text.find_first_not_of(kBlanks);
        if (first == std::string::npos)
            continue;
        const size_t last = entry.text.find_last_not_of(kBlanks);
        std::string name = entry.text.substr(first, last - first + 1);
        if (name.size() > 1 && name.back() == '.')
            name.pop_back();
        if (name.find('\n') == std::string::npos)
            names.push_back(std::move(name));
    }
    return names;
}

// Finds what pins a host name: only the lines where a name occurs are read. A line that gives
// its address to other names as well loses only the pinning names (with the white space before
// each); a line left without names goes whole.
class PinningLineFinder {
public:
    PinningLineFinder(const std::vector<std::string>& names, std::string_view text)
        : search_(names), matcher_(names), text_(text) {}

    // The byte ranges a repair removes, in text order; with `stopAtFirst`, those of the first
    // pinning line only.
    std::vector<ByteRange> Find(bool stopAtFirst) const {
        std::vector<ByteRange> ranges;
        for (size_t at = search_.FindFrom(text_, 0); at != std::string_view::npos;) {
            // npos + 1 is 0: the first line.
            const size_t lineBegin = at == 0 ? 0 : text_.find_last_of('\n', at - 1) + 1;
            const std::optional<PinningLine> line = matcher_.MatchAt(text_, lineBegin);
            if (line) {
                if (line->otherNames)
                    ranges.insert(ranges.end(), line->pinnedNames.begin(), line->pinnedNames.end());
                else
                    ranges.push_back(line->line);
                if (stopAtFirst)
                    break;
            }
            const size_t lineFeed = text_.find('\n', at);
            if (lineFeed == std::string_view::npos)
                break;
            at = search_.FindFrom(text_, lineFeed + 1);
        }
        return ranges;
    }

private:
    HostsNameSearch search_;
    PinningLineMatcher matcher_;
    std::string_view text_;
};

std::string WithoutRanges(std::string_view text, const std::vector<ByteRange>& ranges) {
    std::string kept;
    size_t removed = 0;
    for (const ByteRange& range : ranges)
        removed += range.end - range.begin;
    kept.reserve(text.size() - removed);
    size_t from = 0;
    for (const ByteRange& range : ranges) {
        kept.append(text.substr(from, range.begin - from));
        from = range.end;
    }
    kept.append(text.substr(from));
    return kept;
}

std::string BackupName(const std::string& path, int number) {
    std::string name = path + std::string(kBackupSuffix);
    if (number > 0)
        name += "." + std::to_string(number);
    return name;
}

// A copy of the file under the first backup name that is free; the name, or empty when no
// copy could be made.
std::string BackUp(platform::FileSystem& files, const std::string& path) {
    for (int number = 0; number <= kMostBackups; ++number) {
        const std::string backup = BackupName(path, number);
        if (files.CopyFile(path, backup, true))
            return backup;
        if (platform::GetLastError() != win::ERROR_FILE_EXISTS)
            return {};
    }
    return {};
}

// The new text goes into a temporary file in the same folder, the old file into a backup
// beside it, and the temporary file takes the old one's place with its permissions, flushed
// to disk, so the file is never seen half written. A file that may not be written is left as
// it was, and so is everything around it: what this call made is removed again.
bool ReplaceHostsFile(platform::FileSystem& files, const std::string& path, std::string_view text) {
    const std::string temporary = path + std::string(kTemporarySuffix);
    if (!files.WriteFile(temporary, text)) {
        files.DeleteFile(temporary);
        return false;
    }
    const std::string backup = BackUp(files, path);
    if (!backup.empty() && files.ReplaceFile(path, temporary))
        return true;
    files.DeleteFile(temporary);
    if (!backup.empty())
        files.DeleteFile(backup);
    return false;
}

bool SetHostsOk(config::CheckConfig& config, bool ok) {
    config.results.hostsOk = ok;
    return ok;
}

bool RepairHosts(platform::Context& context, config::CheckConfig& config,
                 const std::vector<std::string>& names) {
    platform::FileSystem& files = *context.files;
    const std::string path = HostsFilePath(context);
    std::string text;
    if (!files.ReadFile(path, text)) {
        if (files.PathFileExists(path))
            return SetHostsOk(config, false);  // there, but unreadable: nothing is written
    } else if (!names.empty()) {
        const std::vector<ByteRange> lines = PinningLineFinder(names, text).Find(false);
        if (!lines.empty() && !ReplaceHostsFile(files, path, WithoutRanges(text, lines)))
            return SetHostsOk(config, false);
    }
    CheckDns(context, config);
    return SetHostsOk(config, true);
}

bool CheckHostsFile(platform::Context& context, const std::vector<std::string>& names) {
    std::string text;
    if (names.empty() || !context.files->ReadFile(HostsFilePath(context), text))
        return true;
    return PinningLineFinder(names, text).Find(true).empty();
}

}  // namespace

std::string HostsFilePath(platform::Context& context) {
    std::string path;
    context.files->ExpandEnvironmentStringsW(kHostsFile, path, win::MAX_PATH);
    return path;
}

bool CheckHosts(platform::Context& context, config::CheckConfig& config, bool fix) {
    const config::ConfigSection* section = config.FindSection("host");
    if (section == nullptr)
        return SetHostsOk(config, true);
    const std::vector<std::string> names = PinnableNames(*section);
    if (fix)
        return RepairHosts(context, config, names);
    return SetHostsOk(config, CheckHostsFile(context, names));
}

}  // namespace checks
