#include "PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace quiven {

namespace {

// Property-list dates count from 2001-01-01.
constexpr double kAppleEpochOffset = 978307200.0;

plist_t toPlist(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::Bool: return plist_new_bool(v.asBool() ? 1 : 0);
        case Value::Type::Integer: {
            std::int64_t i = v.asInteger();
            return plist_new_uint(static_cast<uint64_t>(i));
        }
        case Value::Type::Double: return plist_new_real(v.asDouble());
        case Value::Type::Decimal: return plist_new_real(v.asDecimal().toDouble());
        case Value::Type::String: return plist_new_string(v.asString().c_str());
        case Value::Type::Data: {
            const Data& d = v.asData();
            return plist_new_data(reinterpret_cast<const char*>(d.data()), d.size());
        }
        case Value::Type::Date: {
            double s = v.asDate().secondsSince1970 - kAppleEpochOffset;
            double whole = std::floor(s);
            return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>(std::lround((s - whole) * 1e6)));
        }
        case Value::Type::Array: {
            plist_t a = plist_new_array();
            for (const Value& e : v.asArray())
                if (plist_t p = toPlist(e)) plist_array_append_item(a, p);
            return a;
        }
        case Value::Type::Dictionary: {
            plist_t d = plist_new_dict();
            const Dictionary& dict = v.asDictionary();
            for (std::size_t i = 0; i < dict.size(); ++i)
                if (plist_t p = toPlist(dict.values()[i])) plist_dict_set_item(d, dict.keys()[i].c_str(), p);
            return d;
        }
    }
    return nullptr;
}

Value fromPlist(plist_t p) {
    switch (plist_get_node_type(p)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(p, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(p, &u);
            return Value(static_cast<long long>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(p, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(p, &s);
            std::string out = s ? s : "";
            free(s);
            return Value(std::move(out));
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            plist_get_data_val(p, &d, &len);
            Data out(reinterpret_cast<std::uint8_t*>(d), reinterpret_cast<std::uint8_t*>(d) + len);
            free(d);
            return Value(std::move(out));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(p, &sec, &usec);
            return Value(Date{sec + usec / 1e6 + kAppleEpochOffset});
        }
        case PLIST_ARRAY: {
            Array a;
            uint32_t n = plist_array_get_size(p);
            a.reserve(n);
            for (uint32_t i = 0; i < n; ++i) a.push_back(fromPlist(plist_array_get_item(p, i)));
            return Value(std::move(a));
        }
        case PLIST_DICT: {
            Dictionary d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(p, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(p, it, &key, &item);
                if (!item) {
                    free(key);
                    break;
                }
                d.set(key ? key : "", fromPlist(item));
                free(key);
            }
            free(it);
            return Value(std::move(d));
        }
        case PLIST_KEY: {
            char* s = nullptr;
            plist_get_key_val(p, &s);
            std::string out = s ? s : "";
            free(s);
            return Value(std::move(out));
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(p, &u);
            return Value(static_cast<long long>(u));
        }
        default: return Value();
    }
}

}  // namespace

std::optional<Value> PropertyList::read(const Data& bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    const char* p = reinterpret_cast<const char*>(bytes.data());
    auto len = static_cast<uint32_t>(bytes.size());
    if (plist_is_binary(p, len))
        plist_from_bin(p, len, &root);
    else
        plist_from_xml(p, len, &root);
    if (!root) return std::nullopt;
    Value v = fromPlist(root);
    plist_free(root);
    return v;
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return read(bytes);
}

Data PropertyList::write(const Value& value, Format format) {
    plist_t root = toPlist(value);
    if (!root) root = plist_new_dict();
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Xml)
        plist_to_xml(root, &out, &len);
    else
        plist_to_bin(root, &out, &len);
    Data bytes(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + len);
    free(out);
    plist_free(root);
    return bytes;
}

bool PropertyList::writeFile(const Value& value, const std::filesystem::path& file, Format format) {
    Data bytes = write(value, format);
    return writeFileAtomically(file, bytes.data(), bytes.size());
}

bool writeFileAtomically(const std::filesystem::path& file, const void* bytes, std::size_t size) {
    std::string tmpl = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(bytes);
    std::size_t left = size;
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = rename(tmpl.c_str(), file.c_str()) == 0;
    if (!ok) unlink(tmpl.c_str());
    return ok;
}

}  // namespace quiven
