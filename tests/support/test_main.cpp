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
    return RUN_ALL_TESTS();
}
