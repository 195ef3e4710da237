// The JSON reader and writer: errors and their trace, numbers, strings, nesting, layout, and agreement with an
// independent JSON library on generated documents.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/Log.h"
#include "sharing/json/Json.h"

using namespace quiven;

namespace {

using Trace = std::vector<std::pair<std::int64_t, std::string>>;

// Collects the object's error trace as (code, description) pairs in trace order, innermost error
// first. Each error must be in JsonErrorDomain; a wrong domain records a test failure, but the
// pair is still kept so the trace comparison can go on.
Trace traceOf(const JsonBase& j) {
    Trace t;
    for (const Error& e : j.errorTrace()) {
        EXPECT_EQ(e.domain, JsonErrorDomain);
        t.emplace_back(e.code, e.description);
    }
    return t;
}

// Repeats open `levels` times, then adds inner, then repeats close `levels` times. For example,
// nested(2, "[", "]", "x") gives "[[x]]". With levels at zero, only inner is returned.
std::string nested(int levels, const char* open, const char* close, const char* inner = "") {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    s += inner;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

// Reads text with a fresh parser. On failure it records a test failure that shows the text and the
// described trace, then returns a default Value so the caller's comparisons still run.
Value parseOK(const std::string& text) {
    JsonParser p;
    auto v = p.objectWithString(text);
    EXPECT_TRUE(v.has_value()) << text << " " << JsonBase::describeTrace(p.errorTrace());
    return v ? *v : Value();
}

}  // namespace

// Each expected trace lists errors from innermost to outermost. A failure inside an array element
// gains an outer "Expected value while parsing array" (code 3). The error handed back through the
// out parameter is the last, outermost one.
TEST(JsonParser, EveryErrorWithItsTrace) {
    const std::string arr = "Expected value while parsing array";
    struct Case {
        std::string text;
        Trace trace;
    };
    // "[" and "[ " fail differently. With no space, input ends while the array is open (code 11).
    // With a trailing space, the element read finds nothing (code 11 "Unexpected end of string"),
    // and the array wraps that with code 3.
    const std::vector<Case> cases = {
        {"", {{11, "Unexpected end of string"}}},
        {"   ", {{11, "Unexpected end of string"}}},
        {"[+1]", {{2, "Leading + disallowed in number"}, {3, arr}}},
        {"[01]", {{2, "Leading 0 disallowed in number"}, {3, arr}}},
        {"[-]", {{2, "No digits after initial minus"}, {3, arr}}},
        {"[-a]", {{2, "No digits after initial minus"}, {3, arr}}},
        {"[1.]", {{2, "No digits after decimal point"}, {3, arr}}},
        {"[1.e5]", {{2, "No digits after decimal point"}, {3, arr}}},
        {"[1e]", {{2, "No digits after exponent"}, {3, arr}}},
        {"[1E+]", {{2, "No digits after exponent"}, {3, arr}}},
        {"[x]", {{3, "Unrecognised leading character"}, {3, arr}}},
        {"[nul]", {{3, "Expected 'null'"}, {3, arr}}},
        {"[tru]", {{3, "Expected 'true'"}, {3, arr}}},
        {"[fals]", {{3, "Expected 'false'"}, {3, arr}}},
        {"{1:2}", {{3, "Object key string expected"}}},
        {"{  ", {{3, "Object key string expected"}}},
        {"{\"a\" 1}", {{3, "Expected ':' separating key and value"}}},
        {"{\"a\":}", {{3, "Unrecognised leading character"}, {3, "Object value expected for key: a"}}},
        {"{\"k\":[1,]}", {{9, "Trailing comma disallowed in array"}, {3, "Object value expected for key: k"}}},
        {"\"text\"", {{4, "Valid fragment, but not JSON"}}},
        {"42", {{4, "Valid fragment, but not JSON"}}},
        {"null", {{4, "Valid fragment, but not JSON"}}},
        {"[\"a\tb\"]", {{5, "Unescaped control character '0x9'"}, {3, arr}}},
        {"[\"abc", {{5, "Unescaped control character '0x0'"}, {3, arr}}},
        {"[\"\\u12x4\"]",
         {{6, "Missing hex digit in quad"}, {6, "Missing hex quad"}, {6, "Broken unicode character"}, {3, arr}}},
        {"[\"\\ud83d\"]",
         {{6, "Missing low character in surrogate pair"}, {6, "Broken unicode character"}, {3, arr}}},
        {"[\"\\ud83d\\u00\"]",
         {{6, "Missing hex digit in quad"},
          {6, "Missing low character in surrogate pair"},
          {6, "Broken unicode character"},
          {3, arr}}},
        {"[\"\\ude00\"]",
         {{6, "Invalid high character in surrogate pair"}, {6, "Broken unicode character"}, {3, arr}}},
        {"[\"\\ud83d\\u0041\"]", {{6, "Invalid low surrogate char"}, {6, "Broken unicode character"}, {3, arr}}},
        {"[\"\\x\"]", {{8, "Illegal escape sequence '0x78'"}, {3, arr}}},
        {"[\"\\", {{8, "Illegal escape sequence '0x0'"}, {3, arr}}},
        {"{\"\\q\":1}", {{8, "Illegal escape sequence '0x71'"}, {3, "Object key string expected"}}},
        {"[\"a\\n", {{11, "Unexpected EOF while parsing string"}, {3, arr}}},
        {"[1,]", {{9, "Trailing comma disallowed in array"}}},
        {"[1, \n ]", {{9, "Trailing comma disallowed in array"}}},
        {"{\"a\":1,}", {{9, "Trailing comma disallowed in object"}}},
        {"[1] x", {{10, "Garbage after JSON"}}},
        {"{} {}", {{10, "Garbage after JSON"}}},
        {"[1,2", {{11, "End of input while parsing array"}}},
        {"[", {{11, "End of input while parsing array"}}},
        {"[ ", {{11, "Unexpected end of string"}, {3, arr}}},
        {"{\"a\":1", {{11, "End of input while parsing object"}}},
        {"{", {{11, "End of input while parsing object"}}},
        // Bytes that are not UTF-8 are refused, inside keys as well.
        {"[\"\xff\"]", {{3, "Invalid UTF-8 in string"}, {3, arr}}},
        {"[\"a\\n\xc3(\"]", {{3, "Invalid UTF-8 in string"}, {3, arr}}},
        {"[\"\xed\xa0\x80\"]", {{3, "Invalid UTF-8 in string"}, {3, arr}}},  // an encoded surrogate
        {"{\"\xc0\xaf\":1}", {{3, "Invalid UTF-8 in string"}, {3, "Object key string expected"}}},  // overlong
    };
    JsonParser parser;  // one reader for all: every operation starts afresh
    for (const Case& c : cases) {
        Error error;
        // The out parameter receives the outermost error, so its code must match the last entry of
        // the trace.
        EXPECT_FALSE(parser.objectWithString(c.text, &error).has_value()) << c.text;
        EXPECT_EQ(traceOf(parser), c.trace) << c.text;
        EXPECT_EQ(error.domain, JsonErrorDomain);
        EXPECT_EQ(error.code, c.trace.back().first) << c.text;
    }

    // A null pointer fails on its own with a single code 12 error, without any wrapper.
    EXPECT_FALSE(parser.objectWithString(nullptr).has_value());
    EXPECT_EQ(traceOf(parser), (Trace{{12, "Input was 'nil'"}}));

    // A successful read clears the trace left by earlier failures, so traces never pile up across
    // calls.
    EXPECT_TRUE(parser.objectWithString("[1]").has_value());
    EXPECT_TRUE(parser.errorTrace().empty());
}

TEST(JsonParser, LastErrorLeadsBackThroughTheWholeTrace) {
    JsonParser parser;
    Error error;
    // Four containers nest around a lone high surrogate, so every level adds one wrapping error.
    ASSERT_FALSE(parser.objectWithString("{\"outer\":[{\"inner\":\"\\ud83d\"}]}", &error));
    const Trace expected = {{6, "Missing low character in surrogate pair"},
                            {6, "Broken unicode character"},
                            {3, "Object value expected for key: inner"},
                            {3, "Expected value while parsing array"},
                            {3, "Object value expected for key: outer"}};
    EXPECT_EQ(traceOf(parser), expected);

    Trace walked;
    // The out error is the outermost. underlyingError steps one level inward each time and gives
    // nothing after the innermost, which ends the loop.
    std::optional<Error> e = error;
    while (e) {
        // The walk goes from outermost to innermost, while the trace is stored innermost first, so
        // each step is put at the front.
        walked.insert(walked.begin(), {e->code, e->description});
        e = JsonBase::underlyingError(*e);
    }
    EXPECT_EQ(walked, expected);
}

TEST(JsonParser, OptionalCommasDuplicateKeysAndWhitespace) {
    // Commas between elements are optional, but a trailing comma is still refused (see the error
    // cases).
    EXPECT_EQ(parseOK("[1 2]"), Value(Array{1, 2}));
    EXPECT_EQ(parseOK("[1,2]"), Value(Array{1, 2}));
    EXPECT_EQ(parseOK("{\"a\":1 \"b\":[true false null]}"),
              Value(Dictionary{{"a", 1}, {"b", Array{true, false, nullptr}}}));
    // A later equal key replaces an earlier one.
    Value dup = parseOK("{\"a\":1,\"b\":2,\"a\":3}");
    // The third member replaces the value of the first "a", so only two keys remain.
    EXPECT_EQ(dup["a"], Value(3));
    EXPECT_EQ(dup.asDictionary().size(), 2u);
    // Space, tab, line feed, vertical tab, form feed and carriage return separate tokens.
    EXPECT_EQ(parseOK(" \t\n\v\f\r[ \t\n\v\f\r1 \t\n\v\f\r] \t\n\v\f\r"), Value(Array{1}));
    EXPECT_EQ(parseOK("{}"), Value(Dictionary{}));
    EXPECT_EQ(parseOK("[]"), Value(Array{}));
}

// Objects of every size, with and without a repeated key (also one spelled with an escape): a repeated key keeps its
// first place and takes its last value, as Dictionary::set does. A reader reused after a failure halfway through
// nested containers reads the next text whole.
TEST(JsonParser, RepeatedKeysInObjectsOfEverySize) {
    // One parser serves every iteration, so any state left by the failed read before each case
    // would show up in the next result.
    JsonParser parser;
    for (int size : {1, 2, 15, 16, 17, 40}) {
        // -1 means no repeated key. Otherwise the repeat hits the first, the middle or the last
        // key. For size 1, all three positions are 0, so that case runs three times.
        for (int repeatAt : {-1, 0, size / 2, size - 1}) {
            std::string text = "{";
            Dictionary expected;
            for (int i = 0; i < size; ++i) {
                const std::string key = "k" + std::to_string(i);
                // For size 2 this builds {"k0":0,"k1":1} before the closing brace.
                text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
                expected.set(key, i);
            }
            if (repeatAt >= 0) {
                // The repeated key spelled with an escaped first letter: \u006b is 'k'.
                text += ",\"\\u006b" + std::to_string(repeatAt) + "\":\"last\"";
                expected.set("k" + std::to_string(repeatAt), "last");
            }
            text += "}";
            // The read fails at the x deep inside nested arrays and objects. This happens before
            // every case, so the next read starts from a reader that gave up halfway.
            ASSERT_FALSE(parser.objectWithString("[{\"a\":[{\"b\":{\"c\":[1,2,{\"d\":x}]}}]}]").has_value());
            auto v = parser.objectWithString(text);
            ASSERT_TRUE(v.has_value()) << text << " " << JsonBase::describeTrace(parser.errorTrace());
            // The keys are compared on their own so that a wrong key order is reported directly,
            // apart from any value mismatch.
            EXPECT_EQ(v->asDictionary().keys(), expected.keys()) << text;
            EXPECT_EQ(*v, Value(expected)) << text;
        }
    }
}

TEST(JsonParser, NumbersAreIntegersOnlyWhenWholeAndInRange) {
    struct Case {
        std::string text;
        Value expected;
    };
    // -0 reads as the integer 0, but -0.0 stays a Decimal because it has a fraction. -INT64_MAX
    // fits in int64, while the most negative int64 is kept as Decimal text.
    const std::vector<Case> cases = {
        {"0", Value(0)},
        {"-0", Value(0)},
        {"42", Value(42)},
        {"-17", Value(-17)},
        {"9223372036854775807", Value(static_cast<long long>(INT64_MAX))},
        {"-9223372036854775807", Value(static_cast<long long>(-INT64_MAX))},
        // The most negative int64, the next whole number above the largest, and 20 digits are decimals.
        {"-9223372036854775808", Value(Decimal{"-9223372036854775808"})},
        {"9223372036854775808", Value(Decimal{"9223372036854775808"})},
        {"18446744073709551616", Value(Decimal{"18446744073709551616"})},
        {"99999999999999999999", Value(Decimal{"99999999999999999999"})},
        {"123456789012345678901234567890", Value(Decimal{"123456789012345678901234567890"})},
        {"1.5", Value(Decimal{"1.5"})},
        {"-0.0", Value(Decimal{"-0.0"})},
        {"1e3", Value(Decimal{"1e3"})},
        {"2.50E-7", Value(Decimal{"2.50E-7"})},
        {"1e999", Value(Decimal{"1e999"})},
    };
    // Each number is wrapped in an array because a bare number is refused as "Valid fragment, but
    // not JSON" (code 4).
    for (const Case& c : cases) EXPECT_EQ(parseOK("[" + c.text + "]").at(0), c.expected) << c.text;
}

TEST(JsonParser, StringsAndEscapes) {
    struct Case {
        std::string json, text;
    };
    const std::vector<Case> cases = {
        {R"("")", ""},
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9")", "\xc3\xa9"},
        {R"("\u00E9")", "\xc3\xa9"},
        {R"("a\u0000b")", std::string("a\0b", 3)},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // one character from a surrogate pair
        {R"("\uFFFF")", "\xef\xbf\xbf"},
        {"\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {R"("x\ty")", "x\ty"},
        {"\"\x7f\"", "\x7f"},
    };
    for (const Case& c : cases) {
        // Each string is checked both as an array element and as an object key.
        Value v = parseOK("[" + c.json + "]");
        EXPECT_EQ(v.at(0), Value(c.text)) << c.json;
        // The same inside a key.
        Value d = parseOK("{" + c.json + ":1}");
        ASSERT_TRUE(d.isDictionary());
        EXPECT_EQ(d.asDictionary().keys().at(0), c.text) << c.json;
    }
    // A zero byte ends the input.
    EXPECT_EQ(parseOK(std::string("[1]\0garbage", 11)), Value(Array{1}));
}

// A document's values share memory the reader gives back whole; to callers they stay ordinary values. Each case
// changes or takes a part of a freshly read document (as read, not copied), lets the rest go, and then reads the part.
TEST(JsonParser, PartsOfADocumentOutliveItAndChangeLikeAnyValue) {
    // Builds an object with keys k0 to k19, each holding "value number i", as the "big" member of
    // doc.
    std::string big = "{";
    for (int i = 0; i < 20; ++i) big += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"value number " + std::to_string(i) + "\"";
    big += "}";
    const std::string doc = R"({"name":"a string too long to be kept inside a value","n":1.25,"long":1.2345678901234567890123456789012,
        "list":[1,"two",{"k":"v"},[3.5]],"obj":{"a":"x","b":[true,null],"c":"y"},"dup":{"a":1,"a":"last"},"big":)" +
                            big + "}";
    // Parses doc with a new parser on each call and moves the result out. A failed read records a
    // test failure and gives a default Value.
    auto read = [&] {
        JsonParser parser;
        auto v = parser.objectWithString(doc);
        EXPECT_TRUE(v.has_value());
        return v ? std::move(*v) : Value();
    };
    Dictionary bigExpected;
    for (int i = 0; i < 20; ++i) bigExpected.set("k" + std::to_string(i), "value number " + std::to_string(i));

    struct Case {
        const char* name;
        // Given the document, returns what it kept; the document goes after the call.
        std::function<Value(Value&)> keep;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"a string moved out", [](Value& d) { return std::move(*d.asDictionary().find("name")); },
         Value("a string too long to be kept inside a value")},
        {"numbers moved out",
         [](Value& d) {
             // Both members are moved into a new array. "long" keeps all 32 significant digits
             // because it stays Decimal text rather than becoming a double.
             return Value(Array{std::move(*d.asDictionary().find("n")), std::move(*d.asDictionary().find("long"))});
         },
         Value(Array{Value(Decimal{"1.25"}), Value(Decimal{"1.2345678901234567890123456789012"})})},
        {"a copy of the whole", [](Value& d) { return Value(d["obj"]); },
         Value(Dictionary{{"a", "x"}, {"b", Array{true, nullptr}}, {"c", "y"}})},
        {"a nested object changed in place, then moved out",
         [](Value& d) {
             // This reference points into the document itself, so the changes below act on the
             // read value in place, not on a copy.
             Dictionary& o = d.asDictionary().find("obj")->asDictionary();
             o.set("a", "changed");
             o.remove("b");
             o.set("new", Array{1, 2});
             return std::move(*d.asDictionary().find("obj"));
         },
         Value(Dictionary{{"a", "changed"}, {"c", "y"}, {"new", Array{1, 2}}})},
        {"a nested array grown, swapped and trimmed",
         [](Value& d) {
             Array& a = d.asDictionary().find("list")->asArray();
             // Swapping puts {"k":"v"} first and 1 third. Pushing 50 integers and erasing from
             // index 4 leaves the original four elements, and the fourth, [3.5], then gains
             // "more".
             std::swap(a[0], a[2]);
             for (int i = 0; i < 50; ++i) a.push_back(i);
             a.erase(a.begin() + 4, a.end());
             a[3].asArray().push_back("more");
             // d["list"] is copied into an outer array, so the result survives after the document
             // is destroyed.
             return Value(Array{d["list"]});
         },
         Value(Array{Array{Dictionary{{"k", "v"}}, "two", 1, Array{Value(Decimal{"3.5"}), "more"}}})},
        {"an array's contents moved out",
         [](Value& d) {
             // The array's contents are moved out, leaving the document's "list" in a moved-from
             // state that the document later destroys.
             Array a = std::move(d.asDictionary().find("list")->asArray());
             a.push_back("after");
             return Value(std::move(a));
         },
         Value(Array{1, "two", Dictionary{{"k", "v"}}, Array{Value(Decimal{"3.5"})}, "after"})},
        {"the root's contents moved out and changed",
         [](Value& d) {
             // The whole root dictionary is moved out, then one member is moved out of that local
             // copy, which is dropped when the lambda returns.
             Dictionary whole = std::move(d.asDictionary());
             Value big = std::move(*whole.find("big"));
             big.asDictionary().set("k3", "replaced");
             big.asDictionary().set("k20", 20);
             return big;
         },
         [&] {
             Dictionary e = bigExpected;
             e.set("k3", "replaced");
             e.set("k20", 20);
             return Value(std::move(e));
         }()},
        {"a large object looked up by key", [](Value& d) { return std::move(*d.asDictionary().find("big")); },
         Value(bigExpected)},
        {"a repeated key keeps its last value", [](Value& d) { return Value(d["dup"]); },
         Value(Dictionary{{"a", "last"}})},
        {"a part assigned over its own container",
         [](Value& d) {
             // The container is overwritten by a value taken from inside itself. The moved-out
             // array must survive the old dictionary being destroyed during the assignment.
             Value& obj = *d.asDictionary().find("obj");
             obj = std::move(*obj.asDictionary().find("b"));
             return std::move(obj);
         },
         Value(Array{true, nullptr})},
    };
    // The document exists only inside the inner block, so kept is checked after the document is
    // gone. A copy is then taken, kept is cleared, and the copy must still hold the same value.
    for (const Case& c : cases) {
        Value kept;
        {
            Value document = read();
            kept = c.keep(document);
        }
        EXPECT_EQ(kept, c.expected) << c.name;
        Value copy = kept;
        kept = Value();
        EXPECT_EQ(copy, c.expected) << c.name;
    }

    // asString()'s reference lasts as long as its value, wherever the value moves.
    {
        Value document = read();
        const std::string& name = document["name"].asString();
        // After the move and the reset of document, the reference taken earlier must still read
        // the same text. The address check below confirms it is the very string now held inside
        // moved.
        Value moved = std::move(document);
        document = Value();
        EXPECT_EQ(name, "a string too long to be kept inside a value");
        EXPECT_EQ(&name, &moved["name"].asString());
    }

    // The parts of one document taken by several threads and let go on each.
    for (int round = 0; round < 20; ++round) {
        Value document = read();
        std::vector<Value> parts;
        // Four members are moved out before any thread starts. The document keeps only its
        // remaining members.
        for (const char* key : {"name", "list", "obj", "big"}) parts.push_back(std::move(*document.asDictionary().find(key)));
        std::vector<std::thread> threads;
        std::vector<std::string> seen(parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i)
            threads.emplace_back([&, i, part = std::move(parts[i])]() mutable {
                seen[i] = describe(part);
                part = Value();
            });
        // The rest of the document is dropped on this thread while the other threads may still be
        // describing and dropping their parts.
        document = Value();
        for (auto& t : threads) t.join();
        // describe shows a string value in quotes. The big object's description must reach its
        // last member.
        EXPECT_EQ(seen[0], "\"a string too long to be kept inside a value\"");
        EXPECT_NE(seen[3].find("value number 19"), std::string::npos) << seen[3];
    }
}

TEST(JsonParser, DepthLimit) {
    JsonParser parser;
    // With the default limit of 512, both inputs sit exactly at 512 levels: 512 arrays, or 511
    // objects around an empty array.
    EXPECT_TRUE(parser.objectWithString(nested(512, "[", "]")).has_value());
    EXPECT_TRUE(parser.objectWithString(nested(511, "{\"k\":", "}", "[]")).has_value());

    // The 513th array fails with code 7. Each of the 512 enclosing arrays adds a code 3 wrapper,
    // giving 513 errors in all.
    ASSERT_FALSE(parser.objectWithString(nested(513, "[", "]")).has_value());
    const auto& trace = parser.errorTrace();
    ASSERT_EQ(trace.size(), 513u);
    EXPECT_EQ(trace.front().code, 7);
    EXPECT_EQ(trace.front().description, "Nested too deep");
    EXPECT_EQ(trace.back().description, "Expected value while parsing array");
    // lastError is the outermost error, the code 3 of the outer array.
    EXPECT_EQ(parser.lastError()->code, 3);

    // At a limit of 2, "[[1]]" fits in two levels, but the array inside an object inside an array
    // needs three.
    parser.setMaxDepth(2);
    EXPECT_TRUE(parser.objectWithString("[[1]]").has_value());
    EXPECT_FALSE(parser.objectWithString("[{\"a\":[]}]").has_value());
    EXPECT_EQ(parser.errorTrace().front().code, 7);

    // No limit of the caller's: deep input is still read, and hostile depth fails cleanly instead of
    // exhausting the stack.
    parser.setMaxDepth(0);
    // 2000 levels parse with no limit set, while 200000 levels still end with the same code 7
    // depth error as a set limit.
    EXPECT_TRUE(parser.objectWithString(nested(2000, "[", "]")).has_value());
    EXPECT_FALSE(parser.objectWithString(nested(200000, "[", "]")).has_value());
    EXPECT_EQ(parser.errorTrace().front().code, 7);
}

TEST(JsonWriter, CompactOutputKeepsOrderAndEscapes) {
    JsonWriter w;
    // Keys are written in insertion order (b, a, e, z), not sorted. The Decimal is written as its
    // own digits, and empty containers stay "{}" and "[]".
    Value v(Dictionary{{"b", 1},
                       {"a", Array{true, false, nullptr, "x", 1.5, Decimal{"12345678901234567890"}, -7}},
                       {"e", Dictionary{}},
                       {"z", Array{}}});
    EXPECT_EQ(w.stringWithObject(v).value_or("<failed>"),
              R"({"b":1,"a":[true,false,null,"x",1.5,12345678901234567890,-7],"e":{},"z":[]})");

    // Only the quote, the backslash and control characters are escaped; "/" and non-ASCII stay.
    const std::string s = "q\"b\\s/\n\x01\t\b\f\r\x1f\xc3\xa9";
    EXPECT_EQ(w.stringWithObject(Array{s}).value_or("<failed>"),
              "[\"q\\\"b\\\\s/\\n\\u0001\\t\\b\\f\\r\\u001f\xc3\xa9\"]");
    EXPECT_EQ(w.stringWithObject(Array{std::string("a\0b", 3)}).value_or("<failed>"), "[\"a\\u0000b\"]");
}

TEST(JsonWriter, HumanReadableLayoutAndSortedKeys) {
    JsonWriter w;
    w.setHumanReadable(true);
    // Human-readable output indents two spaces per level, puts " : " between key and value, and
    // places each element on its own line. Empty containers stay on one line.
    EXPECT_EQ(w.stringWithObject(Dictionary{{"a", Array{1, 2}}}).value_or("<failed>"),
              "{\n  \"a\" : [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(w.stringWithObject(Array{Dictionary{}, Array{}, Dictionary{{"k", "v"}}}).value_or("<failed>"),
              "[\n  {},\n  [],\n  {\n    \"k\" : \"v\"\n  }\n]");
    EXPECT_EQ(w.stringWithObject(Dictionary{}).value_or("<failed>"), "{}");

    JsonWriter sorted;
    sorted.setSortKeys(true);
    // Keys sort by byte value, so "B" comes before "_", which comes before "a". The nested
    // object's keys are sorted as well.
    EXPECT_EQ(sorted.stringWithObject(Dictionary{{"a", 1}, {"B", 2}, {"_", Dictionary{{"y", 1}, {"x", 2}}}})
                  .value_or("<failed>"),
              R"({"B":2,"_":{"x":2,"y":1},"a":1})");
}

// A top-level value that is not an array or object fails with code 4 alone. An unsupported value
// inside a container fails with code 1, gains a code 1 wrapper naming the key when inside an
// object, and ends with code 4.
TEST(JsonWriter, RefusesWhatJsonCannotCarry) {
    const std::string notJson = "Not valid type for JSON";
    struct Case {
        std::string name;
        Value value;
        Trace trace;
    };
    Array deep;
    Value inner = Array{};
    // Each pass wraps inner in one more array. Starting from one level, 512 passes give 513
    // levels, one above the default limit.
    for (int i = 0; i < 512; ++i) inner = Value(Array{inner});  // 513 levels
    const std::vector<Case> cases = {
        {"string", Value("text"), {{4, notJson}}},
        {"number", Value(1), {{4, notJson}}},
        {"null", Value(), {{4, notJson}}},
        {"data in object",
         Dictionary{{"k", Data{1, 2}}},
         {{1, "JSON serialisation not supported for Data"}, {1, "Unsupported value for key k in object"}, {4, notJson}}},
        {"date in array", Array{Date{5}}, {{1, "JSON serialisation not supported for Date"}, {4, notJson}}},
        {"NaN", Array{std::nan("")}, {{1, "JSON serialisation not supported for nan"}, {4, notJson}}},
        {"infinity", Array{-HUGE_VAL}, {{1, "JSON serialisation not supported for -inf"}, {4, notJson}}},
        {"not a number", Array{Decimal{"1.2.3"}}, {{1, "JSON serialisation not supported for Decimal 1.2.3"}, {4, notJson}}},
        {"not UTF-8",
         Array{"\xff"},
         {{1, "JSON serialisation not supported for text that is not UTF-8"}, {4, notJson}}},
        {"key not UTF-8",
         Dictionary{{"\xc3", 1}},
         {{1, "JSON serialisation not supported for text that is not UTF-8"}, {4, notJson}}},
        {"too deep", inner, {}},
    };
    JsonWriter w;
    for (const Case& c : cases) {
        Error error;
        EXPECT_FALSE(w.stringWithObject(c.value, &error).has_value()) << c.name;
        // The length of the depth trace depends on the nesting, so only its ends are checked: code
        // 7 innermost and code 4 outermost.
        if (c.name == "too deep") {
            EXPECT_EQ(w.errorTrace().front().code, 7);
            EXPECT_EQ(w.errorTrace().back().code, 4);
            continue;
        }
        EXPECT_EQ(traceOf(w), c.trace) << c.name;
        // The out parameter always receives the outermost code 4, whatever the inner cause.
        EXPECT_EQ(error.code, 4) << c.name;
    }
}

TEST(JsonWriter, RoundTripsNestedValues) {
    const Value v(Dictionary{
        {"name", "caf\xc3\xa9 \"quoted\" \\ / \n\t\x01"},
        {"ints", Array{0, -1, static_cast<long long>(INT64_MAX), static_cast<long long>(-INT64_MAX)}},
        {"decimals", Array{Decimal{"-9223372036854775808"}, Decimal{"1.25e-3"}, Decimal{"99999999999999999999"}}},
        {"flags", Array{true, false, nullptr}},
        {"nested", Dictionary{{"a", Array{Dictionary{{"b", Array{Array{}, Dictionary{}}}}}}}},
        {"emoji \xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    });
    // All four combinations of layout and key order must read back equal, because equality does
    // not depend on layout. A sorted write is compared with the unsorted original.
    for (bool human : {false, true})
        for (bool sorted : {false, true}) {
            Json json;
            json.setHumanReadable(human);
            json.setSortKeys(sorted);
            auto text = json.stringWithObject(v);
            ASSERT_TRUE(text.has_value());
            auto back = json.objectWithString(*text);
            ASSERT_TRUE(back.has_value()) << *text;
            EXPECT_EQ(*back, v) << *text;
        }
}

TEST(Json, FacadeSharesDepthAndCopiesTheTrace) {
    Json json;
    // The facade starts with the same default limit of 512 used by the parser, and setting it
    // reaches both the parser and the writer.
    EXPECT_EQ(json.maxDepth(), 512u);
    json.setMaxDepth(1);
    EXPECT_EQ(json.jsonParser().maxDepth(), 1u);
    EXPECT_EQ(json.jsonWriter().maxDepth(), 1u);
    EXPECT_FALSE(json.objectWithString("[[]]").has_value());
    // The facade's trace shows whichever operation ran last, read or write, and a later success
    // empties it.
    EXPECT_EQ(json.errorTrace().front().code, 7);
    EXPECT_FALSE(json.stringWithObject(Array{Array{}}).has_value());
    // With a limit of 1, the writer refuses the inner array with code 7 and wraps that in code 4.
    EXPECT_EQ(traceOf(json), (Trace{{7, "Nested too deep"}, {4, "Not valid type for JSON"}}));
    EXPECT_TRUE(json.objectWithString("[]").has_value());
    EXPECT_TRUE(json.errorTrace().empty());
}

TEST(Json, OneCallConveniencesLogTheirFailure) {
    std::vector<std::string> lines;
    // Captures log lines instead of printing them. Successful calls log nothing, and each failure
    // logs one line naming the function and its trace as "([code] description)".
    setLogSink([&](const std::string& l) { lines.push_back(l); });
    EXPECT_EQ(JSONValue("[1]"), Value(Array{1}));
    EXPECT_EQ(JSONRepresentation(Array{1}), std::optional<std::string>("[1]"));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(JSONValue("[1,]").has_value());
    EXPECT_FALSE(JSONRepresentation(Value("x")).has_value());
    // The sink is reset before the assertions, so a failed assertion cannot leave the capture
    // installed for later tests.
    setLogSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "-JSONValue failed. Error trace is: ([9] Trailing comma disallowed in array)");
    EXPECT_EQ(lines[1], "-JSONRepresentation failed. Error trace is: ([4] Not valid type for JSON)");
}

// ---- agreement with nlohmann-json on generated documents

namespace {

// Builds random, valid JSON text from a seeded mt19937, so a given seed always yields the same
// documents. Nesting grows only through object and array, and past depth 5 value picks scalars
// only, which bounds the depth.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // The root is always a container, since bare scalars are refused by the parser.
    std::string document() { return coin() ? object(0) : array(0); }

private:
    // Returns a uniform integer from 0 to n - 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool coin() { return pick(2) == 0; }
    std::string ws() {
        // Three of the seven choices are empty, so tokens are often not separated at all.
        static const char* spaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        return spaces[pick(7)];
    }

    std::string value(int depth) {
        // Past depth 5, kind is 2 to 5, which excludes objects and arrays.
        const int kind = depth > 5 ? 2 + pick(4) : pick(6);
        switch (kind) {
            case 0: return object(depth + 1);
            case 1: return array(depth + 1);
            case 2: return string();
            case 3: return number();
            case 4: return coin() ? "true" : "false";
            // Kind 5 gives null one time in three, and a number otherwise.
            default: return pick(3) == 0 ? "null" : number();
        }
    }
    std::string object(int depth) {
        std::string s = "{" + ws();
        const int n = pick(6);
        for (int i = 0; i < n; ++i) {
            if (i) s += "," + ws();
            // Keys are "k" plus the index (0 to 5) plus a suffix that never starts with a digit,
            // so keys are always unique within one object.
            s += "\"k" + std::to_string(i) + keySuffix() + "\"" + ws() + ":" + ws() + value(depth) + ws();
        }
        return s + "}";
    }
    std::string array(int depth) {
        std::string s = "[" + ws();
        const int n = pick(6);
        for (int i = 0; i < n; ++i) {
            if (i) s += ws() + "," + ws();
            s += value(depth);
        }
        return s + ws() + "]";
    }
    std::string keySuffix() {
        // The suffixes include escapes and raw UTF-8, so key decoding is compared too.
        static const char* parts[] = {"", "_x", "\\u00e9", "\xe2\x82\xac", "\\\"q", "\\n"};
        return parts[pick(6)];
    }
    std::string string() {
        static const char* parts[] = {"a",      "Z",       " ",        "0",        "\\\"",          "\\\\",
                                      "\\/",    "\\b",     "\\f",      "\\n",      "\\r",           "\\t",
                                      "\\u0041", "\\u00e9", "\\u20AC", "\\u0001", "\\ud83d\\ude00", "\xc3\xa9",
                                      "\xe2\x82\xac", "\xf0\x9f\x98\x80", "/", "~", "\\uffff", "\x7f"};
        std::string s = "\"";
        const int n = pick(12);
        for (int i = 0; i < n; ++i) s += parts[pick(24)];
        return s + "\"";
    }
    std::string digits(int n, bool leadingNonZero) {
        std::string s;
        // With leadingNonZero, the first digit is 1 to 9, avoiding the refused leading zero.
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + (i == 0 && leadingNonZero ? 1 + pick(9) : pick(10)));
        return s;
    }
    std::string number() {
        std::string s = coin() ? "-" : "";
        // One number in four has 17 to 22 digits, around and past the int64 range. The others have
        // 1 to 10 digits.
        const int len = pick(4) == 0 ? 17 + pick(6) : 1 + pick(10);  // sometimes around and beyond int64
        // Only one-digit numbers may be "0".
        s += len == 1 ? digits(1, false) : digits(len, true);
        // A fraction of 1 to 6 digits is added one time in four. An exponent of 1 to 2 digits,
        // with an optional sign, is added one time in six.
        if (pick(4) == 0) s += "." + digits(1 + pick(6), false);
        if (pick(6) == 0) s += std::string(coin() ? "e" : "E") + (coin() ? "-" : (coin() ? "+" : "")) + digits(1 + pick(2), false);
        return s;
    }

    std::mt19937 rng_;
};

// Our value against nlohmann's reading of the same text.
void expectSame(const Value& ours, const nlohmann::json& theirs, const std::string& where) {
    // Compares recursively, extending where with the path, for example "doc3.k0[2]". ASSERT
    // failures return only from the current call.
    switch (ours.type()) {
        case Value::Type::Dictionary: {
            ASSERT_TRUE(theirs.is_object()) << where;
            const Dictionary& d = ours.asDictionary();
            ASSERT_EQ(d.size(), theirs.size()) << where;
            for (std::size_t i = 0; i < d.size(); ++i) {
                // Our keys are walked in order and looked up on their side. With equal sizes and
                // unique keys, every key on their side is covered.
                ASSERT_TRUE(theirs.contains(d.keys()[i])) << where << " key " << d.keys()[i];
                expectSame(d.values()[i], theirs.at(d.keys()[i]), where + "." + d.keys()[i]);
            }
            break;
        }
        case Value::Type::Array:
            ASSERT_TRUE(theirs.is_array()) << where;
            ASSERT_EQ(ours.asArray().size(), theirs.size()) << where;
            for (std::size_t i = 0; i < theirs.size(); ++i)
                expectSame(ours.asArray()[i], theirs[i], where + "[" + std::to_string(i) + "]");
            break;
        case Value::Type::String: ASSERT_EQ(ours.asString(), theirs.get<std::string>()) << where; break;
        case Value::Type::Bool: ASSERT_EQ(ours.asBool(), theirs.get<bool>()) << where; break;
        case Value::Type::Null: ASSERT_TRUE(theirs.is_null()) << where; break;
        case Value::Type::Integer:
            ASSERT_TRUE(theirs.is_number_integer()) << where;
            ASSERT_EQ(ours.asInteger(), theirs.get<std::int64_t>()) << where;
            break;
        case Value::Type::Decimal:
            // nlohmann reads these as doubles or unsigned integers; the same number either way.
            ASSERT_TRUE(theirs.is_number()) << where;
            // Integers beyond int64 but within uint64 come back from nlohmann as unsigned, so our
            // Decimal text must be exactly their digits. Any other number is compared as a double.
            if (theirs.is_number_unsigned())
                ASSERT_EQ(ours.asDecimal().text, std::to_string(theirs.get<std::uint64_t>())) << where;
            else
                ASSERT_EQ(ours.asDecimal().toDouble(), theirs.get<double>()) << where << " " << ours.asDecimal().text;
            break;
        default: FAIL() << where << " unexpected kind " << describe(ours);
    }
}

}  // namespace

TEST(JsonDifferential, AgreesWithNlohmannOnGeneratedDocuments) {
    // A fixed seed makes the 400 documents the same on every run.
    Generator gen(20261212);
    JsonParser parser;
    JsonWriter writer;
    for (int i = 0; i < 400; ++i) {
        const std::string doc = gen.document();
        // The generator produces only valid text, so nlohmann::json::parse is expected to succeed.
        const auto theirs = nlohmann::json::parse(doc);
        auto ours = parser.objectWithString(doc);
        ASSERT_TRUE(ours.has_value()) << doc << " " << JsonBase::describeTrace(parser.errorTrace());
        expectSame(*ours, theirs, "doc" + std::to_string(i));
        // What we write, they read as the same document.
        writer.setHumanReadable(i % 2 == 1);
        auto written = writer.stringWithObject(*ours);
        ASSERT_TRUE(written.has_value()) << doc;
        expectSame(*ours, nlohmann::json::parse(*written), "written" + std::to_string(i));
        // A failed ASSERT inside expectSame stops only that helper, so the loop checks for it here
        // and stops at the first bad document.
        if (HasFatalFailure()) return;
    }
}
