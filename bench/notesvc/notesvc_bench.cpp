// Encodes and decodes a note with ten resources of 16 KB each; prints the median time of one round trip.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "notesvc/schema/Protocol.h"
#include "notesvc/schema/Types.h"

using namespace quiven;

namespace {

// Builds the one note every round encodes: a 2000-character body, two tag names, a source URL and
// ten resources of 640 by 480, each with a 16 KB body.
NoteSvcNote makeNote() {
    NoteSvcNote note;
    note.setTitle("A page saved as a note");
    note.setContent(std::string(2000, 'c'));
    note.setCreated(1700000000000);
    note.setTagNames(std::vector<std::string>{"web", "saved"});
    std::vector<NoteSvcResource> resources;
    for (int i = 0; i < 10; ++i) {
        Data body(16 * 1024);
        // Each resource's bytes follow their own pattern, cut to 8 bits: for resource 0, byte 9 is
        // 9 * 31 = 279, stored as 23; resource 1 adds one to each byte.
        for (std::size_t j = 0; j < body.size(); ++j) body[j] = static_cast<std::uint8_t>(j * 31 + i);
        NoteSvcData data(notesvc::withAllFields, Data(16, static_cast<std::uint8_t>(i)),
                         static_cast<std::int32_t>(body.size()), body);
        NoteSvcResource r;
        r.setMime("image/jpeg");
        r.setData(data);
        r.setWidth(640);
        r.setHeight(480);
        resources.push_back(std::move(r));
    }
    note.setResources(std::move(resources));
    NoteSvcNoteAttributes attributes;
    attributes.setSourceURL("http://127.0.0.1/page.html");
    note.setAttributes(attributes);
    return note;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    NoteSvcNote note = makeNote();
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(rounds));
    std::size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        Data wire = notesvc::serialize(note);
        NoteSvcNote decoded;
        notesvc::deserialize(wire, decoded);
        // The clock stops before the check below, so each time covers only the encode and the
        // decode.
        auto end = std::chrono::steady_clock::now();
        // A decode that lost resources ends the run with status 1 rather than printing a time.
        if (!decoded.resources() || decoded.resources()->size() != 10) return 1;
        bytes = wire.size();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("notesvc_note_10x16k_bytes: %zu\n", bytes);
    // The median is the upper middle of the sorted times: with 2000 rounds, index 1000.
    std::printf("notesvc_note_10x16k_roundtrip_median_us: %.1f\n", micros[micros.size() / 2]);
    return 0;
}
