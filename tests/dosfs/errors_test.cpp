/*
 * Checks how failures are turned into numbered DOS errors with their texts. One table maps numbers
 * to messages, the other maps host errno values to those numbers. DosError looks up its message by
 * number unless it is given one, and ThrowErrno goes from an errno straight to the thrown error.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "dosfs_test_util.h"
#include "platform/dosfs/dos_error.h"

namespace zx::dosfs {
namespace {

TEST(ErrorText, ClassicRuntimeTexts) {
  // The last two rows are numbers without a text of their own: 0 and 30001 both fall back to the
  // same general message.
  const std::pair<int, const char*> cases[] = {
      {5, "Invalid procedure call"},
      {7, "Out of memory"},
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {58, "File already exists"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {74, "Can't rename with different drive"},
      {75, "Path/File access error"},
      {76, "Path not found"},
      {380, "Invalid property value"},
      {0, "Application-defined or object-defined error"},
      {30001, "Application-defined or object-defined error"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(ErrorText(number), text) << number;
}

TEST(ErrorText, DosErrorCarriesNumberAndText) {
  // With only a number, the text comes from the table: kDiskFull is 61, hence "Disk full". The
  // two-argument form below keeps the caller's text.
  const DosError e(kDiskFull);
  EXPECT_EQ(e.number(), 61);
  EXPECT_EQ(e.message(), "Disk full");
  EXPECT_STREQ(e.what(), "Disk full");
  const DosError own(30002, "Not a ZIP file");
  EXPECT_EQ(own.number(), 30002);
  EXPECT_EQ(own.message(), "Not a ZIP file");
}

TEST(ErrnoToDosError, EveryErrnoHasItsNumber) {
  struct Case {
    int err;
    bool isPath;
    int number;
  };
  // ENOENT is the one errno listed with both flags: 53 for a missing file, 76 for a missing path.
  // ENOTDIR and ELOOP give 76 even with the flag off.
  const Case cases[] = {
      {ENOENT, false, 53},       {ENOENT, true, 76},     {ENOTDIR, false, 76}, {EEXIST, false, 58},
      {EACCES, false, 70},       {EPERM, false, 70},     {EROFS, false, 70},   {ENOSPC, false, 61},
      {EDQUOT, false, 61},       {EFBIG, false, 61},     {EXDEV, false, 74},   {ENOTEMPTY, false, 75},
      {EISDIR, false, 75},       {EBUSY, false, 75},     {ETXTBSY, false, 75}, {ENOTSUP, false, 75},
      {ENAMETOOLONG, false, 64}, {EINVAL, false, 5},     {EIO, false, 57},     {ENOMEM, false, 7},
      {EMFILE, false, 67},       {ENFILE, false, 67},    {ELOOP, false, 76},   {ENXIO, false, 68},
      {ENODEV, false, 68},       {ENOMEDIUM, false, 71}, {ESTALE, false, 71},  {ENOTCONN, false, 71},
      {ETIMEDOUT, false, 71},    {EBADF, false, 52},     {EPIPE, false, 57},   {ECONNRESET, false, 57},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrnoToDosError(c.err, c.isPath), c.number) << "errno " << c.err;
  }
  EXPECT_EQ(zx::test::ErrorOf([] { ThrowErrno(ENOSPC); }), 61);
  // The second argument is the path flag, so ENOENT becomes 76 here instead of 53.
  EXPECT_EQ(zx::test::ErrorOf([] { ThrowErrno(ENOENT, true); }), 76);
}

}  // namespace
}  // namespace zx::dosfs
