#include "SharerServices.h"

#include "bookmarking/BookmarkingSharers.h"
#include "microblog/ShareTwitter.h"
#include "notes/ShareEvernote.h"
#include "readlater/ReadLaterSharers.h"
#include "social/ShareFacebook.h"

namespace quiven {

void registerSharerServices() {
    registerBookmarkingSharers();
    registerReadLaterSharers();
    registerMicroblogSharers();
    registerSocialSharers();
    registerNoteSharers();
}

}  // namespace quiven
