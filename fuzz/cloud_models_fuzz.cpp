// The cloud storage's metadata and account replies as the models read them, and the archives the program keeps of
// them (property lists on disk). An archive restores the model it was made from, also after a trip through its
// file, and the quota's sum is defined for any numbers the service sends.
#include <cmath>

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "sharing/cloud/CloudAccountInfo.h"
#include "sharing/cloud/CloudMetadata.h"
#include "sharing/json/Json.h"

using namespace quiven;

namespace {

// Archive, restore, archive again: the two archives are equal, in memory and after a trip through a binary list.
template <typename Model>
void checkArchive(const Model& model) {
    Dictionary archive;
    model.encodeWithCoder(archive);
    Dictionary again;
    Model::initWithCoder(archive).encodeWithCoder(again);
    FUZZ_CHECK(Value(again) == Value(archive), describe(Value(archive)) + "\nbecame\n" + describe(Value(again)));
    auto file = PropertyList::read(PropertyList::write(Value(archive), PropertyList::Format::Binary));
    FUZZ_CHECK(file && file->isDictionary(), describe(Value(archive)));
    Dictionary fromFile;
    Model::initWithCoder(file->asDictionary()).encodeWithCoder(fromFile);
    // Compared with what the file gave: a property list may not hold every text the same (that is its own check).
    FUZZ_CHECK(Value(fromFile) == *file, describe(*file) + "\nbecame\n" + describe(Value(fromFile)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string text(fuzz::text(data, size));
    if (auto date = CloudMetadata::parseDate(text))
        FUZZ_CHECK(std::isfinite(date->secondsSince1970), text);

    auto reply = Json().objectWithString(text);
    if (!reply || !reply->isDictionary()) return 0;
    const Dictionary& dict = reply->asDictionary();
    const CloudMetadata metadata = CloudMetadata::initWithDictionary(dict);
    checkArchive(metadata);
    const CloudAccountInfo info = CloudAccountInfo::initWithDictionary(dict);
    checkArchive(info);
    const CloudQuota& quota = info.quota();
    const std::int64_t sum = quota.totalConsumedBytes();
    if (quota.sharedConsumedBytes() >= 0)
        FUZZ_CHECK(sum >= quota.normalConsumedBytes(), std::to_string(sum));
    else
        FUZZ_CHECK(sum < quota.normalConsumedBytes(), std::to_string(sum));
    return 0;
}
