#include "JsonBase.h"

namespace quiven {

namespace {
Dictionary errorAsDictionary(const Error& e) {
    Dictionary d{{"domain", e.domain}, {"code", Value(static_cast<long long>(e.code))}, {"description", e.description}};
    if (const Value* u = e.userInfo.find(JsonBase::kUnderlyingErrorKey)) d.set(JsonBase::kUnderlyingErrorKey, *u);
    return d;
}
}  // namespace

void JsonBase::addErrorWithCode(unsigned code, std::string description) {
    errorTrace_.push_back(Error{JsonErrorDomain, code, std::move(description), {}});
}

std::optional<Error> JsonBase::lastError() const {
    if (errorTrace_.empty()) return std::nullopt;
    // Built on demand: chaining every entry as it is added would copy the whole chain once per error.
    Error chained = errorTrace_.front();
    for (std::size_t i = 1; i < errorTrace_.size(); ++i) {
        Error next = errorTrace_[i];
        next.userInfo.set(kUnderlyingErrorKey, errorAsDictionary(chained));
        chained = std::move(next);
    }
    return chained;
}

std::optional<Error> JsonBase::underlyingError(const Error& e) {
    const Value* u = e.userInfo.find(kUnderlyingErrorKey);
    if (!u || !u->isDictionary()) return std::nullopt;
    const Dictionary& d = u->asDictionary();
    Error out{d["domain"].toString(), d["code"].toInteger(), d["description"].toString(), {}};
    if (const Value* deeper = d.find(kUnderlyingErrorKey)) out.userInfo.set(kUnderlyingErrorKey, *deeper);
    return out;
}

std::string JsonBase::describeTrace(const std::vector<Error>& trace) {
    std::string out = "(";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        out += i ? ", " : "";
        out += "[" + std::to_string(trace[i].code) + "] " + trace[i].description;
    }
    return out + ")";
}

}  // namespace quiven
