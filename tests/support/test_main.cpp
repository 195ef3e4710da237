// The main of every test program: the calling thread is the main thread, the application folders lie in a fresh
// temporary folder, and secrets go to an in-memory keychain.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    quiven::MainQueue::adoptCurrentThread();
    quiven::Keychain::useMemoryKeychain();
    quiven::test::ScopedHome home;
    const int result = RUN_ALL_TESTS();
    // Work a test handed to a worker (an index build, a whole-file check) may still use the store or the home:
    // let it end, and otherwise end here as the program does, before the statics it uses are destroyed.
    quiven::MainQueue::runUntil([] { return quiven::Worker::running() == 0; }, 10);
    quiven::Worker::endProcessIfBusy(result);
    return result;
}
