// File handles, their result codes and the errno-returning primitives.
#include "file.h"
#include "fileIO.h"
#include "../fileInt.h"

#include "LogCapture.h"
#include "LogToStderr.h"
#include "NoCoreDump.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using PevoTest::ReadFile;
using PevoTest::TempDir;
using PevoTest::WriteFile;

namespace
{

class FileIO : public PevoTest::StderrLogTest
{
protected:
   TempDir dir_;
};

// The file holds 60 bytes and the buffer takes 100, so the read runs past the end. The read must
// still return the bytes that were there, report them through got, and then leave the handle
// invalid once it is closed.
TEST_F(FileIO, ReadPastTheEndGivesWhatThereWasAndEof)
{
   WriteFile(dir_.File("sixty"), std::string(60, 's'));
   FileIOHandle fd;
   ASSERT_EQ(FileIO_Open(&fd, dir_.File("sixty").c_str(), FILEIO_ACCESS_READ, FILEIO_OPEN),
             FILEIO_SUCCESS);
   char buf[100];
   size_t got = 0;
   // A short read gives FILEIO_READ_ERROR_EOF rather than FILEIO_SUCCESS, yet got still counts the
   // 60 bytes copied, so a caller must check got even on this result.
   EXPECT_EQ(FileIO_Read(&fd, buf, sizeof buf, &got), FILEIO_READ_ERROR_EOF);
   EXPECT_EQ(got, 60u);
   EXPECT_EQ(FileIO_Close(&fd), FILEIO_SUCCESS);
   EXPECT_FALSE(FileIO_IsValid(&fd));
}

// One handle writes, seeks and truncates. The file is then read back through a separate path to
// check both its content and the mode it was created with.
TEST_F(FileIO, WriteSeekTruncateRoundTrip)
{
   FileIOHandle fd;
   std::string path = dir_.File("rw");
   // The mode check below expects exactly 0640, which holds only while the process umask clears
   // none of the bits in 0640.
   ASSERT_EQ(FileIO_Create(&fd, path.c_str(), FILEIO_OPEN_ACCESS_RW, FILEIO_OPEN_CREATE, 0640),
             FILEIO_SUCCESS);
   size_t written = 0;
   EXPECT_EQ(FileIO_Write(&fd, "hello world", 11, &written), FILEIO_SUCCESS);
   EXPECT_EQ(written, 11u);
   // Seek returns the new offset: from the end of the 11-byte file that is 11, and from the
   // beginning with 6 it is 6.
   EXPECT_EQ(FileIO_Seek(&fd, 0, FILEIO_SEEK_END), 11);
   EXPECT_EQ(FileIO_Seek(&fd, 6, FILEIO_SEEK_BEGIN), 6);
   // The truncation to 5 bytes takes effect although the offset is 6, leaving "hello". Unlike the
   // other calls, Truncate reports through a bool.
   EXPECT_TRUE(FileIO_Truncate(&fd, 5));
   EXPECT_EQ(FileIO_Close(&fd), FILEIO_SUCCESS);
   EXPECT_EQ(ReadFile(path), "hello");
   struct stat st;
   ASSERT_EQ(stat(path.c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Each failing create must map its errno to a specific FileIOResult, leave that errno in place,
// and leave the handle invalid with no file name kept. EISDIR has no result of its own and so
// comes back as the generic FILEIO_ERROR.
TEST_F(FileIO, OpenActionsAndErrorsMapToResults)
{
   std::string existing = dir_.File("existing");
   WriteFile(existing, "data");
   struct Case {
      const char *what;
      std::string path;
      int access;
      FileIOOpenAction action;
      FileIOResult result;
      int error;
   } const cases[] = {
       {"open a missing file", dir_.File("missing"), FILEIO_ACCESS_READ, FILEIO_OPEN,
        FILEIO_FILE_NOT_FOUND, ENOENT},
       {"create-new over an existing file", existing, FILEIO_ACCESS_WRITE, FILEIO_OPEN_CREATE_SAFE,
        FILEIO_OPEN_ERROR_EXIST, EEXIST},
       {"a name too long", dir_.File(std::string(300, 'n')), FILEIO_ACCESS_READ, FILEIO_OPEN_CREATE,
        FILEIO_FILE_NAME_TOO_LONG, ENAMETOOLONG},
       {"a directory for writing", dir_.path(), FILEIO_ACCESS_WRITE, FILEIO_OPEN, FILEIO_ERROR,
        EISDIR},
   };
   for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      FileIOHandle fd;
      // errno is cleared so the check below can only see the value this call set, not one left
      // from the previous case.
      errno = 0;
      EXPECT_EQ(FileIO_Create(&fd, c.path.c_str(), c.access, c.action, 0600), c.result);
      EXPECT_EQ(errno, c.error);
      EXPECT_FALSE(FileIO_IsValid(&fd));
      // A failed open keeps no name in the handle, so nothing is left for a later close to free.
      EXPECT_EQ(fd.fileName, nullptr);
   }
   FileIOHandle fd;
   // A null path is refused with the generic result and EFAULT rather than being passed on.
   EXPECT_EQ(FileIO_Create(&fd, nullptr, FILEIO_ACCESS_READ, FILEIO_OPEN, 0600), FILEIO_ERROR);
   EXPECT_EQ(errno, EFAULT);
}

// A failure with no dedicated result is logged with the path and the system's text for its errno;
// here a directory is opened for writing, which gives EISDIR.
TEST_F(FileIO, GenericOpenErrorIsLoggedWithItsText)
{
   // The capture exists before the call, so everything the open logs is caught.
   PevoTest::LogCapture capture;
   FileIOHandle fd;
   EXPECT_EQ(FileIO_Open(&fd, dir_.path().c_str(), FILEIO_ACCESS_WRITE, FILEIO_OPEN), FILEIO_ERROR);
   EXPECT_TRUE(capture.Contains("FILE:open error on " + dir_.path() + ": " + strerror(EISDIR)))
       << capture.Text();
}

// Both truncating actions must empty a file that already has content.
TEST_F(FileIO, TruncatingActions)
{
   std::string path = dir_.File("t");
   for (FileIOOpenAction action : {FILEIO_OPEN_EMPTY, FILEIO_OPEN_CREATE_EMPTY}) {
      // The file is rewritten on each pass, so the second action also starts from a non-empty
      // file.
      WriteFile(path, "old");
      FileIOHandle fd;
      ASSERT_EQ(FileIO_Open(&fd, path.c_str(), FILEIO_ACCESS_WRITE, action), FILEIO_SUCCESS);
      FileIO_Close(&fd);
      EXPECT_EQ(ReadFile(path), "");
   }
}

// With FILEIO_DELETE_AFTER_OPEN the name is gone as soon as the create returns, yet the handle
// still writes to the now nameless file.
TEST_F(FileIO, DeleteAfterOpenLeavesAnOpenNamelessFile)
{
   std::string path = dir_.File("scratch");
   FileIOHandle fd;
   ASSERT_EQ(FileIO_Create(&fd, path.c_str(), FILEIO_OPEN_ACCESS_RW | FILEIO_DELETE_AFTER_OPEN,
                           FILEIO_OPEN_CREATE, 0600),
             FILEIO_SUCCESS);
   struct stat st;
   EXPECT_NE(stat(path.c_str(), &st), 0);
   // A null count of bytes written is accepted.
   EXPECT_EQ(FileIO_Write(&fd, "x", 1, nullptr), FILEIO_SUCCESS);
   FileIO_Close(&fd);
}

TEST_F(FileIO, NoFollowRefusesALink)
{
   WriteFile(dir_.File("target"), "t");
   // The link points at an existing file, so ELOOP can only come from the no-follow flag and not
   // from a missing target.
   symlink(dir_.File("target").c_str(), dir_.File("link").c_str());
   FileIOHandle fd;
   EXPECT_EQ(FileIO_Open(&fd, dir_.File("link").c_str(), FILEIO_ACCESS_READ | FILEIO_NOFOLLOW,
                         FILEIO_OPEN),
             FILEIO_ERROR);
   EXPECT_EQ(errno, ELOOP);
}

TEST_F(FileIO, MandatoryLockOffTheHypervisorKernelOpensWithoutLockAndLockRefusesIt)
{
   std::string path = dir_.File("locked");
   FileIOHandle fd;
   ASSERT_EQ(FileIO_Create(&fd, path.c_str(), FILEIO_OPEN_ACCESS_RW | FILEIO_LOCK_MANDATORY,
                           FILEIO_OPEN_CREATE, 0600),
             FILEIO_SUCCESS);
   EXPECT_EQ(fd.lockToken, nullptr);
   struct stat st;
   EXPECT_NE(stat((path + ".lck").c_str(), &st), 0) << "no lock directory is made";
   EXPECT_EQ(FileIO_Lock(&fd, FILEIO_LOCK_MANDATORY), FILEIO_LOCK_FAILED);
   EXPECT_EQ(FileIO_Unlock(&fd), FILEIO_SUCCESS);
   FileIO_Close(&fd);
}

// CloseAndDelete both removes the file from disk and leaves the handle invalid.
TEST_F(FileIO, CloseAndDeleteRemovesTheFile)
{
   std::string path = dir_.File("gone");
   FileIOHandle fd;
   ASSERT_EQ(FileIO_Create(&fd, path.c_str(), FILEIO_ACCESS_WRITE, FILEIO_OPEN_CREATE, 0600),
             FILEIO_SUCCESS);
   EXPECT_EQ(FileIO_CloseAndDelete(&fd), FILEIO_SUCCESS);
   struct stat st;
   EXPECT_NE(stat(path.c_str(), &st), 0);
   EXPECT_FALSE(FileIO_IsValid(&fd));
}

// For each result, MsgError returns the full message with its id in parentheses, and ErrorText
// returns only the text after it. NOSPC and DQUOT share one text but keep distinct ids.
TEST_F(FileIO, Messages)
{
   struct Case {
      FileIOResult result;
      const char *message;
   } const cases[] = {
       {FILEIO_SUCCESS, "@&!*@*@(msg.fileio.success)Success"},
       {FILEIO_CANCELLED, "@&!*@*@(msg.fileio.cancel)The operation was cancelled by the user"},
       {FILEIO_ERROR, "@&!*@*@(msg.fileio.generic)Error"},
       {FILEIO_OPEN_ERROR_EXIST, "@&!*@*@(msg.fileio.exists)The file already exists"},
       {FILEIO_LOCK_FAILED, "@&!*@*@(msg.fileio.lock)Failed to lock the file"},
       {FILEIO_READ_ERROR_EOF, "@&!*@*@(msg.fileio.eof)Tried to read beyond the end of the file"},
       {FILEIO_FILE_NOT_FOUND, "@&!*@*@(msg.fileio.notfound)Could not find the file"},
       {FILEIO_NO_PERMISSION,
        "@&!*@*@(msg.fileio.noPerm)Insufficient permission to access the file"},
       {FILEIO_FILE_NAME_TOO_LONG, "@&!*@*@(msg.fileio.namelong)The file name is too long"},
       {FILEIO_WRITE_ERROR_FBIG, "@&!*@*@(msg.fileio.fBig)The file is too large"},
       {FILEIO_WRITE_ERROR_NOSPC, "@&!*@*@(msg.fileio.noSpc)There is no space left on the device"},
       {FILEIO_WRITE_ERROR_DQUOT, "@&!*@*@(msg.fileio.dQuot)There is no space left on the device"},
   };
   for (const Case &c : cases) {
      EXPECT_STREQ(FileIO_MsgError(c.result), c.message);
      // strchr finds the first ')', the one that closes the message id, so for FILEIO_ERROR the
      // expected ErrorText is "Error".
      EXPECT_STREQ(FileIO_ErrorText(c.result), strchr(c.message, ')') + 1);
   }
   PevoTest::LogCapture capture;
   // Code 99 is outside the enum. It gets the unknown-error message, and the bad code is logged by
   // its number.
   EXPECT_STREQ(FileIO_MsgError((FileIOResult)99), "@&!*@*@(msg.fileio.unknown)Unknown error");
   EXPECT_TRUE(capture.Contains("FileIO_MsgError: bad code 99\n"));
}

// FILEIO_ERROR_NOT_IMPLEMENTED has no message, and asking for one ends the process with a
// NOT_IMPLEMENTED report naming the module. NoCoreDump sits inside the death statement, so it runs
// only in the process that dies.
TEST(FileIODeathTest, NotImplementedHasNoMessage)
{
   EXPECT_DEATH(
       {
          PevoTest::NoCoreDump();
          FileIO_MsgError(FILEIO_ERROR_NOT_IMPLEMENTED);
       },
       "NOT_IMPLEMENTED lib/file/fileIO:");
}

// The same fixture and TempDir are reused for the lower-level File_ and FileGetAttributes calls.
class FilePrimitives : public FileIO
{
};

// Deleting a missing file is fine for DeleteIfExists, which returns 0 and sets errno to 0.
// File_Delete instead returns ENOENT and leaves it in errno as well; a null path returns EFAULT.
TEST_F(FilePrimitives, DeleteIfExistsOfAMissingFileIsFine)
{
   // errno is seeded with a non-zero value, so the check below proves that DeleteIfExists actually
   // set it to 0.
   errno = EBADF;
   EXPECT_EQ(File_DeleteIfExists(dir_.File("missing").c_str()), 0);
   EXPECT_EQ(errno, 0);
   EXPECT_EQ(File_Delete(dir_.File("missing").c_str()), ENOENT);
   EXPECT_EQ(errno, ENOENT);
   EXPECT_EQ(File_Delete(nullptr), EFAULT);
}

TEST_F(FilePrimitives, DeletingALinkRemovesTheLinkAndNeverItsTarget)
{
   WriteFile(dir_.File("target"), "keep");
   symlink(dir_.File("target").c_str(), dir_.File("link").c_str());
   EXPECT_EQ(File_Delete(dir_.File("link").c_str()), 0);
   struct stat st;
   // lstat is needed here, because stat would follow the removed link's name no further and could
   // not tell the link apart from its target.
   EXPECT_NE(lstat(dir_.File("link").c_str(), &st), 0);
   EXPECT_EQ(ReadFile(dir_.File("target")), "keep");
}

// FileGetAttributes looks through a link to its target: a size of 5 is the length of "12345". It
// also accepts a null info when only the error code is wanted, returning ENOENT for a missing
// path.
TEST_F(FilePrimitives, AttributesFollowLinks)
{
   WriteFile(dir_.File("f"), "12345");
   symlink(dir_.File("f").c_str(), dir_.File("l").c_str());
   FileStatInfo info;
   ASSERT_EQ(FileGetAttributes(dir_.File("l").c_str(), &info), 0);
   EXPECT_EQ(info.type, FILE_TYPE_REGULAR);
   EXPECT_EQ(info.size, 5u);
   ASSERT_EQ(FileGetAttributes(dir_.path().c_str(), &info), 0);
   EXPECT_EQ(info.type, FILE_TYPE_DIRECTORY);
   EXPECT_EQ(FileGetAttributes(dir_.File("none").c_str(), nullptr), ENOENT);
}

// Creating a/b/c under the temp directory reports "a" as the first directory it made. The caller
// releases that string with free.
TEST_F(FilePrimitives, HierarchyIsCreatedAndTheFirstNewDirectoryReported)
{
   std::string top = dir_.File("a");
   char *first = nullptr;
   EXPECT_TRUE(File_CreateDirectoryHierarchyEx((top + "/b/c").c_str(), 0700, &first));
   EXPECT_EQ(std::string(first != nullptr ? first : "(null)"), top);
   free(first);
   EXPECT_TRUE(File_IsDirectory((top + "/b/c").c_str()));

   // The literal is only a sentinel. It must be overwritten with nullptr because nothing is
   // created, so it is never freed.
   first = (char *)"untouched";
   EXPECT_TRUE(File_CreateDirectoryHierarchy((top + "/b/c").c_str(), &first));
   EXPECT_EQ(first, nullptr) << "nothing was created";
   // An empty path counts as success and creates nothing.
   EXPECT_TRUE(File_CreateDirectoryHierarchyEx("", 0700, nullptr));
}

// Here a is a directory and a/b a regular file, so the walk fails at a/b with ENOTDIR. The first
// directory stays null because a already existed, and the failing component is logged with its
// numeric errno.
TEST_F(FilePrimitives, HierarchyThroughAFileFailsWithNotADirectory)
{
   std::string a = dir_.File("a");
   mkdir(a.c_str(), 0700);
   WriteFile(a + "/b", "");
   PevoTest::LogCapture capture;
   char *first = (char *)"untouched";
   errno = 0;
   EXPECT_FALSE(File_CreateDirectoryHierarchyEx((a + "/b/c").c_str(), 0700, &first));
   EXPECT_EQ(errno, ENOTDIR);
   EXPECT_EQ(first, nullptr) << "/a existed before and is not reported";
   EXPECT_TRUE(capture.Contains("FILE: File_CreateDirectoryHierarchyEx: Failure on '" + a +
                                "/b'. Error = 20\n"))
       << capture.Text();
}

// The requested 0777 is masked by the umask: 0777 & ~027 gives 0750, so the hierarchy gets no bits
// the umask would deny. The old umask is restored right after the call, before any assertion can
// return early.
TEST_F(FilePrimitives, HierarchyModeIsNeverWidenedPastTheUmask)
{
   mode_t old = umask(027);
   EXPECT_TRUE(File_CreateDirectoryHierarchyEx(dir_.File("m/n").c_str(), 0777, nullptr));
   umask(old);
   struct stat st;
   ASSERT_EQ(stat(dir_.File("m/n").c_str(), &st), 0);
   EXPECT_EQ(st.st_mode & 0777, 0750u);
}

} // namespace
