// Identity changes touch only the calling thread. Each test runs in a child
// process of its own, so the test program keeps its credentials.
#include "ForkedChild.h"
#include "id.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

namespace
{

// The uid and gid the threads switch to, one that holds no privileges.
const uid_t nobody = 65534;

// Runs fn on a new thread and waits for it.
template <typename Fn> void OnThread(Fn fn)
{
   pthread_t thread;
   // fn lives in this frame until pthread_join returns, so its address and the references it
   // captured stay valid for the thread.
   pthread_create(
       &thread, nullptr,
       [](void *arg) -> void * {
          (*static_cast<Fn *>(arg))();
          return nullptr;
       },
       &fn);
   pthread_join(thread, nullptr);
}

class IdTest : public ::testing::Test
{
protected:
   void SetUp() override
   {
      // Switching to another user and back needs root, so every test is skipped without it.
      if (geteuid() != 0) {
         GTEST_SKIP() << "needs root to change identities";
      }
   }
};

TEST_F(IdTest, LeaveAndEnterSuperUserOnOneThread)
{
   // The checks run in a child process, and they pass only when the child's report text comes back
   // empty.
   EXPECT_EQ("", PevoTest::RunInChild([]() {
                PevoTest::Report r;
                // When the process is already root, Id_EnterSuperUser returns -1, the value
                // Id_LeaveSuperUser treats as nothing to restore.
                r.Equal("already root", (uid_t)-1, Id_EnterSuperUser());
                OnThread([&]() {
                   // Only the effective uid changes, and the saved uid stays root, which is what
                   // lets the thread become root again below.
                   Id_LeaveSuperUser(nobody);
                   r.Equal("thread left root", nobody, geteuid());
                   Id_LeaveSuperUser((uid_t)-1); // nothing to give back
                   r.Equal("still left", nobody, geteuid());
                   r.Equal("entering returns the previous uid", nobody, Id_EnterSuperUser());
                   r.Equal("thread root again", 0u, geteuid());
                   Id_LeaveSuperUser(nobody);
                });
                // The thread's identity changes never reach the main thread.
                r.Equal("main thread untouched", 0u, geteuid());
                return r.text();
             }));
}

TEST_F(IdTest, SetUidAndGidChangeOnlyTheCaller)
{
   EXPECT_EQ("", PevoTest::RunInChild([]() {
                PevoTest::Report r;
                OnThread([&]() {
                   // The gid is changed first, because once the uid is nobody the thread could no
                   // longer change it.
                   r.Equal("setgid", 0, Id_SetGid(nobody));
                   r.Equal("setuid", 0, Id_SetUid(nobody));
                   r.Equal("thread uid", nobody, getuid());
                   r.Equal("thread euid", nobody, geteuid());
                   r.Equal("thread gid", (gid_t)nobody, getgid());
                   // setuid from root drops every id: no way back.
                   r.True("cannot return", Id_SetUid(0) != 0);
                });
                r.Equal("main uid", 0u, getuid());
                r.Equal("main gid", 0u, getgid());
                OnThread([&]() {
                   // The -1 leaves the saved uid as root, which allows the effective uid to go
                   // back to 0.
                   r.Equal("setresuid", 0, Id_SetResUid(nobody, nobody, (uid_t)-1));
                   r.Equal("real", nobody, getuid());
                   r.Equal("saved root lets it back", 0, Id_SetResUid((uid_t)-1, 0, (uid_t)-1));
                   r.Equal("effective", 0u, geteuid());
                });
                return r.text();
             }));
}

} // namespace
