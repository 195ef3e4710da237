#include "CloudMetadata.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <ctime>

#include "CloudFields.h"

namespace quiven {

namespace {

using cloud_fields::flag;
using cloud_fields::number;
using cloud_fields::text;

// Reads exactly `digits` digits.
bool readNumber(std::string_view& s, int digits, int& out) {
    if (s.size() < static_cast<std::size_t>(digits)) return false;
    out = 0;
    for (int i = 0; i < digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        out = out * 10 + (s[i] - '0');
    }
    s.remove_prefix(digits);
    return true;
}

bool readLiteral(std::string_view& s, std::string_view literal) {
    if (s.substr(0, literal.size()) != literal) return false;
    s.remove_prefix(literal.size());
    return true;
}

// One of the names, compared without regard to case; its index.
int readName(std::string_view& s, const char* const* names, int count) {
    if (s.size() < 3) return -1;
    for (int i = 0; i < count; ++i)
        if (strncasecmp(s.data(), names[i], 3) == 0) {
            s.remove_prefix(3);
            return i;
        }
    return -1;
}

}  // namespace

std::optional<Date> CloudMetadata::parseDate(const std::string& input) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string_view s = input;
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
    if (readName(s, days, 7) < 0 || !readLiteral(s, ", ")) return std::nullopt;
    if (!readNumber(s, 2, day) || !readLiteral(s, " ")) return std::nullopt;
    const int month = readName(s, months, 12);
    if (month < 0 || !readLiteral(s, " ")) return std::nullopt;
    if (!readNumber(s, 4, year) || !readLiteral(s, " ")) return std::nullopt;
    if (!readNumber(s, 2, hour) || !readLiteral(s, ":") || !readNumber(s, 2, minute) || !readLiteral(s, ":") ||
        !readNumber(s, 2, second) || !readLiteral(s, " "))
        return std::nullopt;
    if (s.empty() || (s[0] != '+' && s[0] != '-')) return std::nullopt;
    const int sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
    if (!readNumber(s, 2, zoneHours) || !readNumber(s, 2, zoneMinutes) || !s.empty()) return std::nullopt;
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || zoneMinutes > 59) return std::nullopt;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t utc = timegm(&tm);
    const long offset = sign * (zoneHours * 3600L + zoneMinutes * 60L);
    return Date{static_cast<double>(utc - offset)};
}

CloudMetadata CloudMetadata::initWithDictionary(const Dictionary& dict) {
    CloudMetadata m;
    m.thumbnailExists_ = flag(dict, "thumb_exists");
    m.totalBytes_ = number(dict, "bytes");
    if (const Value* modified = dict.find("modified"); modified && modified->isString())
        m.lastModifiedDate_ = parseDate(modified->asString());
    m.path_ = text(dict, "path");
    m.isDirectory_ = flag(dict, "is_dir");
    if (const Value* contents = dict.find("contents"); contents && contents->isArray()) {
        std::vector<CloudMetadata> entries;
        entries.reserve(contents->asArray().size());
        for (const Value& entry : contents->asArray())
            if (entry.isDictionary()) entries.push_back(initWithDictionary(entry.asDictionary()));
        m.contents_ = std::move(entries);
    }
    m.hash_ = text(dict, "hash");
    m.humanReadableSize_ = text(dict, "size");
    m.root_ = text(dict, "root");
    m.icon_ = text(dict, "icon");
    m.revision_ = number(dict, "revision");
    m.isDeleted_ = flag(dict, "is_deleted");
    return m;
}

CloudMetadata CloudMetadata::initWithCoder(const Dictionary& archive) {
    CloudMetadata m;
    m.thumbnailExists_ = flag(archive, "thumbnailExists");
    m.totalBytes_ = number(archive, "totalBytes");
    if (const Value* date = archive.find("lastModifiedDate"); date && date->isDate()) m.lastModifiedDate_ = date->asDate();
    m.path_ = text(archive, "path");
    m.isDirectory_ = flag(archive, "isDirectory");
    if (const Value* contents = archive.find("contents"); contents && contents->isArray()) {
        std::vector<CloudMetadata> entries;
        for (const Value& entry : contents->asArray())
            if (entry.isDictionary()) entries.push_back(initWithCoder(entry.asDictionary()));
        m.contents_ = std::move(entries);
    }
    m.hash_ = text(archive, "hash");
    m.humanReadableSize_ = text(archive, "humanReadableSize");
    m.root_ = text(archive, "root");
    m.icon_ = text(archive, "icon");
    m.revision_ = number(archive, "revision");
    m.isDeleted_ = flag(archive, "isDeleted");
    return m;
}

void CloudMetadata::encodeWithCoder(Dictionary& archive) const {
    archive.set("thumbnailExists", thumbnailExists_);
    archive.set("totalBytes", static_cast<long long>(totalBytes_));
    if (lastModifiedDate_) archive.set("lastModifiedDate", *lastModifiedDate_);
    archive.set("path", path_);
    archive.set("isDirectory", isDirectory_);
    if (contents_) {
        Array entries;
        for (const CloudMetadata& entry : *contents_) {
            Dictionary d;
            entry.encodeWithCoder(d);
            entries.emplace_back(std::move(d));
        }
        archive.set("contents", std::move(entries));
    }
    archive.set("hash", hash_);
    archive.set("humanReadableSize", humanReadableSize_);
    archive.set("root", root_);
    archive.set("icon", icon_);
    archive.set("revision", static_cast<long long>(revision_));
    archive.set("isDeleted", isDeleted_);
}

}  // namespace quiven
