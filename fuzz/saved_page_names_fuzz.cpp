// File names made from a saved page's title: the stored file of a page kept under its own name, and the name the
// page's actions copy, mail and upload it under. Whatever the title, the name stays inside its folder (one
// component, no control characters, never "", "." or ".."), fits the file system (at most 255 bytes, so the file
// can be made), keeps the stored file's extension, and loses only its end, between characters of a title that is
// UTF-8.
#include <cstdio>

#include "FuzzSupport.h"
#include "common/BaseURL.h"
#include "store/SavedPage.h"
#include "store/ui/SavePageOptionsViewController.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

void checkName(const std::string& title, const std::string& name, const std::string& extension) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..", title);
    FUZZ_CHECK(name.size() <= 255, title + " -> " + name);
    for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7f && c != '/' && c != '\\', title + " -> " + name);
    // A run of more than 32 bytes after the last dot is no extension, so it may be cut like the rest.
    if (extension.size() <= 33) FUZZ_CHECK(name.ends_with(extension), title + " -> " + name);
    if (isValidUTF8(title)) FUZZ_CHECK(isValidUTF8(name), title + " -> " + name);
    // The file system takes it.
    const fs::path file = fuzz::scratch() / "names" / name;
    std::FILE* f = std::fopen(file.c_str(), "wb");
    FUZZ_CHECK(f, title + " -> " + name);
    std::fclose(f);
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    static const bool folder = fs::create_directories(fuzz::scratch() / "names");
    (void)folder;
    const std::string title(fuzz::text(data, size));

    SavedPage page(1);
    page.setName(title);
    page.setType(SavedPage::kFile);
    const std::string own = page.fileName();
    const std::string kept = SavedPage::safeFileName(title);
    FUZZ_CHECK(own == kept, title);
    checkName(title, own, "");

    for (int type : {SavedPage::kWebArchive, SavedPage::kPDF, SavedPage::kText, SavedPage::kHTMLOnly, SavedPage::kFile}) {
        page.setType(type);
        const std::string extension = fs::path(page.fileName()).extension().string();
        const std::string name = SavePageOptionsViewController(page).fileName();
        checkName(title, name, extension);
        // Nothing but the end of the name goes, and only when it would not fit.
        const std::string stem = name.substr(0, name.size() - extension.size());
        if (kept.size() + extension.size() <= 255) FUZZ_CHECK(stem == kept, title + " -> " + name);
    }
    return 0;
}
