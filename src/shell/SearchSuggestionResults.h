#pragma once
// The reader of one search-suggestion reply: the bytes arrive in `data`, `startParser` reads every element's "data"
// attribute in document order and then tells the callback. A reply that is not well-formed keeps what was read
// before the error. No DTD, external entity or network access is ever followed.

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace quiven {

class SearchSuggestionResults {
public:
    using Callback = std::function<void(SearchSuggestionResults&)>;

    SearchSuggestionResults(Callback callback, int numberKey);

    int numberKey() const { return numberKey_; }
    Data& data() { return data_; }
    void setData(Data data) { data_ = std::move(data); }
    const std::vector<std::string>& stringArray() const { return stringArray_; }
    void setStringArray(std::vector<std::string> strings) { stringArray_ = std::move(strings); }
    // True only while startParser runs.
    bool parser() const { return parsing_; }

    // Parses `data` synchronously, then calls doneParsingXML on the callback (always, even for an empty reply).
    void startParser();

    // The texts of the "data" attributes of a reply, in document order (what startParser collects).
    static std::vector<std::string> parseReply(const Data& reply);

private:
    Callback callback_;
    int numberKey_;
    Data data_;
    std::vector<std::string> stringArray_;
    bool parsing_ = false;
};

}  // namespace quiven
