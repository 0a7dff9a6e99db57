// Self-registration and the registry it writes to, held to the same cases on
// both builds: our file-backed store on Linux, the real registry under Wine.
//
// Each test gets a private HKEY_CLASSES_ROOT: on Linux TOLVANE_REGISTRY names
// a fresh folder; on Windows the process's HKEY_CLASSES_ROOT is redirected to
// a fresh key below HKEY_CURRENT_USER, so the prefix's own registration is
// never touched.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit/scoped_env.h"
#include "kit/temp_dir.h"
#include "platform/win32.h"
#include "server/module.h"
#include "tolvane.h"

#ifdef _WIN32
#include <sddl.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#endif

#include <gtest/gtest.h>

namespace {

// Both paths are relative to HKEY_CLASSES_ROOT, and the braces hold the same text that the
// IdentifierText test expects for CLSID_TolvaneRipper. If the identifier changes, the literals
// spelled out further down must change with these.
const char kClassPath[] = "CLSID\\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}";
// The capital P matters in one place: ARegistrationSurvivesInTheFileAndLeavesNoTemporaries looks
// for exactly this spelling in the store file. As a registry path it names the same key as
// "InprocServer32", because key names compare without regard to case.
const char kServerPath[] = "CLSID\\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}\\InProcServer32";
// Shares nothing with the module's class but the CLSID parent. An unregistration that deleted too
// much would take it along, and while it exists the CLSID key is not empty.
const char kNeighbourPath[] = "CLSID\\{00000000-0000-0000-0000-00000000CAFE}\\InprocServer32";

std::string Hex(HRESULT status) {
    char text[16];
    snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// Bytes outside 0x20 to 0x7E become \xNN and the byte count follows, so a missing or extra
// terminating zero shows up in a failure message: WithZero("x") prints as "x\x00" (2 bytes).
std::string Printable(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out + "\" (" + std::to_string(bytes.size()) + " bytes)";
}

// Missing parent keys are made on the way, and a key that exists already counts as success, since
// RegCreateKeyExA then just opens it. The handle is closed here, so callers get the error code and
// nothing to release.
LONG Create(const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    LONG error =
        RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, access, nullptr, &key, nullptr);
    if (error == ERROR_SUCCESS) RegCloseKey(key);
    return error;
}

// False stands for any failure to open, not just a missing key: a refused or damaged store gives
// false as well. Tests that care about the reason check the error code of a registry call beside
// it.
bool Exists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Creates the key if needed and stores exactly the bytes given. No terminating zero is added, so a
// caller that wants a proper REG_SZ passes WithZero(text); a null name means the key's default
// value.
LONG WriteString(const char* path, const char* name, const std::string& data) {
    HKEY key = nullptr;
    LONG error = RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                 &key, nullptr);
    if (error != ERROR_SUCCESS) return error;
    // The result of this call is what the caller sees; the handle is closed whether or not the
    // value was written.
    error = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return error;
}

// A value's type and bytes, read with the size query first, as a host does.
struct Read {
    // Holds the first failure on the way: opening the key, the size query, the read, or -1 when
    // the two sizes disagree. The bytes mean something only when this is ERROR_SUCCESS.
    LONG error = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::string bytes;
};

Read ReadValue(const char* path, const char* name) {
    Read out;
    HKEY key = nullptr;
    out.error = RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key);
    if (out.error != ERROR_SUCCESS) return out;
    DWORD size = 0;
    // With no data buffer the call reports just the type and the size in bytes, which the second
    // call has to confirm.
    out.error = RegQueryValueExA(key, name, nullptr, &out.type, nullptr, &size);
    if (out.error == ERROR_SUCCESS) {
        // Sixteen bytes more than needed, so the second query has to lower the count to the
        // value's real size and cannot merely echo the buffer's. The spare room also keeps
        // &buffer[0] pointing at real storage when the value is empty.
        std::string buffer(size + 16, '\xEE');
        DWORD got = static_cast<DWORD>(buffer.size());
        out.error = RegQueryValueExA(key, name, nullptr, &out.type,
                                     reinterpret_cast<BYTE*>(&buffer[0]), &got);
        if (out.error == ERROR_SUCCESS && got != size) out.error = -1;  // sizes disagree
        out.bytes = buffer.substr(0, got);
    }
    RegCloseKey(key);
    return out;
}

// Compares type and raw bytes, terminating zero included. The checks are EXPECT, so one call can
// report a wrong error, type and content together, and the calling test carries on.
void ExpectValue(const char* path, const char* name, const std::string& expected) {
    Read got = ReadValue(path, name);
    EXPECT_EQ(got.error, ERROR_SUCCESS) << path << " value " << (name ? name : "(default)");
    EXPECT_EQ(got.type, REG_SZ) << path << " value " << (name ? name : "(default)");
    EXPECT_EQ(got.bytes, expected)
        << path << " value " << (name ? name : "(default)") << ": expected " << Printable(expected)
        << ", got " << Printable(got.bytes);
}

std::string ModulePath() {
    char path[MAX_PATH + 1] = {};
    // The returned length leaves out the terminating zero, so the string is the bare path;
    // ExpectRegistered adds the zero back before comparing.
    DWORD length = GetModuleFileNameA(static_cast<HMODULE>(moduleInstance), path, MAX_PATH + 1);
    return std::string(path, length);
}

// The zero is built as a one-character string because appending the literal "\0" would add
// nothing: a C string ends at its first zero.
std::string WithZero(const std::string& text) { return text + std::string(1, '\0'); }

// The complete result of a registration. Sizes count the terminating zero, so "Apartment" has to
// come back as 10 bytes, not 9.
void ExpectRegistered() {
    ExpectValue(kClassPath, nullptr, WithZero("DVD ripper component"));
    ExpectValue(kServerPath, nullptr, WithZero(ModulePath()));
    ExpectValue(kServerPath, "ThreadingModel", WithZero("Apartment"));
}

// ------------------------------------------------------------ a private root

#ifdef _WIN32

class PrivateRoot {
  public:
    PrivateRoot() {
        // The process id keeps test programs running side by side apart, and the counter does the
        // same for successive roots within one process.
        static int counter = 0;
        name_ = "Software\\Tolvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter++);
        RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &root_, nullptr);
        // root_ stays null when the key could not be created, and it must not reach the override
        // then: a null key there means "restore the default", which would point the test at the
        // real registrations.
        ok_ = root_ != nullptr && RegOverridePredefKey(HKEY_CLASSES_ROOT, root_) == ERROR_SUCCESS;
    }
    // The order matters. The redirection is undone first, so that HKEY_CLASSES_ROOT no longer
    // refers to this key, then the handle is closed, and last the whole tree is deleted by its
    // name below HKEY_CURRENT_USER.
    ~PrivateRoot() {
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
        if (root_ != nullptr) RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, name_.c_str());
    }
    bool ok() const { return ok_; }

    // The class key exists, empty, and its security refuses values and subkeys to everyone.
    bool DenyClassKey() {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CLASSES_ROOT, kClassPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return false;
        PSECURITY_DESCRIPTOR sd = nullptr;
        // The mask 0x6 joins KEY_SET_VALUE (0x2) and KEY_CREATE_SUB_KEY (0x4), denied to Everyone
        // (WD). The deny entry stands before the full-access entry because entries are tried in
        // order. Reading and deleting the key stay possible.
        bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(
                      "D:(D;;0x6;;;WD)(A;;KA;;;WD)", SDDL_REVISION_1, &sd, nullptr) &&
                  RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        // sd is still null if the conversion failed, which LocalFree accepts, so both outcomes
        // share this cleanup.
        LocalFree(sd);
        RegCloseKey(key);
        return ok;
    }

  private:
    std::string name_;
    HKEY root_ = nullptr;
    bool ok_ = false;
};

#else

using kit::ScopedEnv;

class PrivateRoot {
  public:
    // Only names the folder and does not create it. Tests that place their own file there call
    // create_directories first; the others leave it to the first change made through the registry
    // calls.
    PrivateRoot() : env_("TOLVANE_REGISTRY", dir_.file("registry").c_str()) {}
    // Lets the tests shared by both builds ask the same question; on Linux the constructor has no
    // failure to report.
    bool ok() const { return true; }
    std::string folder() const { return dir_.file("registry"); }
    std::string storeFile() const { return folder() + "/classes.reg"; }

    // The store file has no write permission left: read-only to every user.
    bool DenyClassKey() { return chmod(storeFile().c_str(), 0444) == 0; }

  private:
    // Must stay declared before env_: members are initialised in declaration order and env_ takes
    // its value from dir_. Destruction runs the other way, so the variable is put back before the
    // folder goes.
    kit::TempDir dir_;
    ScopedEnv env_;
};

#endif

// ------------------------------------------------------------ registration

enum class Before { Nothing, Registered, StaleValues, ExtraSubkey, ClassKeyOnly, Denied };
enum class Action { Register, Unregister };
// ServerKeyGone and ClassKeyOnly are the two outcomes of an unregistration that fails part way;
// the switch in the test spells out what each state requires.
enum class After { Registered, NothingWritten, ServerKeyGone, ClassKeyOnly, BothGone };

// One row of the table: the state set up first, the single call made, the status it must return
// and what the registry must hold afterwards.
struct RegistrationCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    Before before;
    Action action;
    HRESULT status;
    After after;
};

// Unregistering deletes the server key and then the class key. With an extra subkey, the first
// deletion works and the second is refused, hence SELFREG_E_CLASS together with ServerKeyGone.
// 0x80070005 is Win32 error 5, access denied, as an HRESULT; the cast is there because the literal
// does not fit a signed 32-bit value.
const RegistrationCase kRegistrationCases[] = {
    {"RegisterFresh", Before::Nothing, Action::Register, S_OK, After::Registered},
    {"RegisterTwice", Before::Registered, Action::Register, S_OK, After::Registered},
    {"RegisterOverwritesStaleValues", Before::StaleValues, Action::Register, S_OK,
     After::Registered},
    {"RegisterWithoutRights", Before::Denied, Action::Register, static_cast<HRESULT>(0x80070005),
     After::NothingWritten},
    {"UnregisterNothingRegistered", Before::Nothing, Action::Unregister, SELFREG_E_CLASS,
     After::NothingWritten},
    {"UnregisterWithExtraSubkey", Before::ExtraSubkey, Action::Unregister, SELFREG_E_CLASS,
     After::ServerKeyGone},
    {"UnregisterWithoutServerKey", Before::ClassKeyOnly, Action::Unregister, SELFREG_E_CLASS,
     After::ClassKeyOnly},
    {"RegisterThenUnregister", Before::Registered, Action::Unregister, S_OK, After::BothGone},
};

class Registration : public ::testing::TestWithParam<RegistrationCase> {};

// Each case runs in the same order: private root, neighbour, prior state, the one call under test,
// the resulting state, and the neighbour again. A failed ASSERT in the setup leaves the test
// early, and root's destructor still cleans up.
TEST_P(Registration, WritesAndRemovesExactlyTheThreeValues) {
    const RegistrationCase& c = GetParam();
    PrivateRoot root;
    ASSERT_TRUE(root.ok()) << "could not set up a private HKEY_CLASSES_ROOT";
    // A neighbour class that no call here may touch.
    ASSERT_EQ(WriteString(kNeighbourPath, nullptr, WithZero("neighbour")), ERROR_SUCCESS);

    switch (c.before) {
        case Before::Nothing:
            break;
        case Before::Registered:
            ASSERT_EQ(DllRegisterServer(), S_OK);
            break;
        case Before::StaleValues:
            // These are 40 bytes without a zero, while the new description takes 21 with one. A
            // registration that overwrote just the start of the old data would leave 19 stale
            // bytes, which ExpectValue would see.
            ASSERT_EQ(WriteString(kClassPath, nullptr, "old description, longer and unterminated"),
                      ERROR_SUCCESS);
            ASSERT_EQ(WriteString(kServerPath, nullptr, WithZero("C:\\old\\place\\tolvane.dll")),
                      ERROR_SUCCESS);
            // The lower-case name is deliberate: registering has to replace this value, not add a
            // second one beside it, and reading "ThreadingModel" must then give "Apartment" and
            // not "Free".
            ASSERT_EQ(WriteString(kServerPath, "threadingmodel", WithZero("Free")), ERROR_SUCCESS);
            break;
        case Before::ExtraSubkey:
            ASSERT_EQ(DllRegisterServer(), S_OK);
            // A subkey the module did not write. The registry refuses to delete a key that has
            // subkeys, so it keeps the class key in place.
            ASSERT_EQ(Create((std::string(kClassPath) + "\\ProgID").c_str()), ERROR_SUCCESS);
            break;
        case Before::ClassKeyOnly:
            ASSERT_EQ(WriteString(kClassPath, nullptr, WithZero("DVD ripper component")),
                      ERROR_SUCCESS);
            break;
        case Before::Denied:
            // On Linux this is a chmod of the store file, which exists by now because the
            // neighbour has been written. On Windows it creates the class key and then restricts
            // it.
            ASSERT_TRUE(root.DenyClassKey()) << "could not take the rights away";
            break;
    }

    HRESULT status = c.action == Action::Register ? DllRegisterServer() : DllUnregisterServer();
    EXPECT_EQ(status, c.status) << "expected " << Hex(c.status) << ", got " << Hex(status);

    const std::string progId = std::string(kClassPath) + "\\ProgID";
    switch (c.after) {
        case After::Registered:
            ExpectRegistered();
            break;
        case After::NothingWritten:
            // Asks for the description and not for the key, because on Windows the Denied setup
            // itself leaves an empty class key behind.
            EXPECT_NE(ReadValue(kClassPath, nullptr).error, ERROR_SUCCESS)
                << "the class key has a description";
            EXPECT_FALSE(Exists(kServerPath)) << "the server key exists";
            break;
        case After::ServerKeyGone:
            EXPECT_FALSE(Exists(kServerPath)) << "the server key was not deleted";
            EXPECT_TRUE(Exists(progId.c_str())) << "the extra subkey went";
            // The failed deletion of the class key must not have cost it its value.
            ExpectValue(kClassPath, nullptr, WithZero("DVD ripper component"));
            break;
        case After::ClassKeyOnly:
            ExpectValue(kClassPath, nullptr, WithZero("DVD ripper component"));
            break;
        case After::BothGone:
            // Spelled with a small p, unlike kServerPath, so the deletion is also confirmed under
            // the other common spelling.
            EXPECT_FALSE(Exists("CLSID\\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}\\InprocServer32"));
            EXPECT_FALSE(Exists(kClassPath)) << "the class key was not deleted";
            // CLSID is shared by all classes, and the neighbour still lives below it.
            EXPECT_TRUE(Exists("CLSID")) << "the CLSID key itself went";
            break;
    }
    ExpectValue(kNeighbourPath, nullptr, WithZero("neighbour"));
}

// Uses the row's name as the suffix, so a failure reads Cases/Registration...RegisterTwice and not
// a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, Registration, ::testing::ValuesIn(kRegistrationCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the registry calls

TEST(RegistryCalls, NamesCompareWithoutRegardToCase) {
    PrivateRoot root;
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(WriteString("Tolvane.Test\\Sub", "Name", WithZero("first")), ERROR_SUCCESS);
    // Neither key nor value name matches the first write in case, yet this must hit the same
    // value. The third spelling below then reads "second", and a fourth deletes the key that the
    // first one created.
    ASSERT_EQ(WriteString("TOLVANE.TEST\\sub", "NAME", WithZero("second")), ERROR_SUCCESS);
    ExpectValue("tolvane.test\\SUB", "name", WithZero("second"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "tolvane.TEST\\sUB"), ERROR_SUCCESS);
    EXPECT_FALSE(Exists("Tolvane.Test\\Sub"));
}

TEST(RegistryCalls, DeleteRefusesAKeyWithSubkeysAndAMissingKey) {
    PrivateRoot root;
    ASSERT_TRUE(root.ok());
    // Creates three levels in one call: Tolvane.Test, Sub and Deeper.
    ASSERT_EQ(Create("Tolvane.Test\\Sub\\Deeper"), ERROR_SUCCESS);
    struct Step {
        const char* path;
        LONG expected;
    } steps[] = {
        {"Tolvane.Test", ERROR_ACCESS_DENIED},
        {"Tolvane.Test\\Sub", ERROR_ACCESS_DENIED},
        {"Tolvane.Test\\Missing", ERROR_FILE_NOT_FOUND},
        {"Tolvane.Test\\Sub\\Deeper", ERROR_SUCCESS},
        {"Tolvane.Test\\Sub\\Deeper", ERROR_FILE_NOT_FOUND},
        {"Tolvane.Test\\Sub", ERROR_SUCCESS},
        {"Tolvane.Test", ERROR_SUCCESS},
    };
    // The steps share one tree and depend on their order. The two upper keys are refused while
    // something lies below them; once Deeper is gone its second deletion finds nothing, and Sub
    // and then Tolvane.Test, now empty, can go.
    for (const Step& step : steps) {
        LONG error = RegDeleteKeyA(HKEY_CLASSES_ROOT, step.path);
        EXPECT_EQ(error, step.expected) << "deleting " << step.path;
    }
    EXPECT_FALSE(Exists("Tolvane.Test"));
}

TEST(RegistryCalls, QueryReportsTheSizeAndRefusesASmallBuffer) {
    PrivateRoot root;
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(WriteString("Tolvane.Test", "v", WithZero("twelve bytes")), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    BYTE buffer[32];
    // A known filling, so that a byte written beyond the value can be told apart from one left
    // alone.
    memset(buffer, 0xEE, sizeof buffer);
    // One byte short: the text has 12 characters and its terminating zero makes 13. The call must
    // fail with ERROR_MORE_DATA and still replace size by the 13 bytes needed.
    DWORD size = 12, type = REG_NONE;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 13u) << "the size needed";
    size = 13;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 13u);
    // Index 13 is the first byte after the 13 that were read, so it must still hold the filling.
    EXPECT_EQ(buffer[13], 0xEE) << "a byte past the value was written";
    EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// Rights belong to the handle and not to the key: two handles to one key each have a single right,
// and either is refused the other's operation although the key itself would permit both.
TEST(RegistryCalls, AHandleDoesOnlyWhatItsAccessAllows) {
    PrivateRoot root;
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(WriteString("Tolvane.Test", "v", WithZero("x")), ERROR_SUCCESS);
    HKEY reader = nullptr, writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, KEY_QUERY_VALUE, &reader),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, KEY_SET_VALUE, &writer),
              ERROR_SUCCESS);
    BYTE data[] = "y";
    DWORD size = sizeof data;
    EXPECT_EQ(RegSetValueExA(reader, "v", 0, REG_SZ, data, sizeof data), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(writer, "v", nullptr, nullptr, data, &size), ERROR_ACCESS_DENIED);
    // Read through a fresh handle, to show that the refused write changed nothing.
    ExpectValue("Tolvane.Test", "v", WithZero("x"));
    RegCloseKey(reader);
    RegCloseKey(writer);
}

TEST(RegistryCalls, AHandleToADeletedKeyFailsCleanly) {
    PrivateRoot root;
    ASSERT_TRUE(root.ok());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The key is deleted by its path while the handle above is still open, so the handle now
    // refers to a key that is gone.
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tolvane.Test"), ERROR_SUCCESS);
    BYTE data[] = "y";
    EXPECT_EQ(RegSetValueExA(key, "v", 0, REG_SZ, data, sizeof data), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    // Creating a subkey normally makes missing parents too. Through a handle to a deleted key it
    // must not, or the deletion would be undone.
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_FALSE(Exists("Tolvane.Test")) << "the deleted key came back";
    // A handle to a deleted key still has to be closed, and closing it succeeds.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(RegistryCalls, BadArgumentsAreRefused) {
    PrivateRoot root;
    ASSERT_TRUE(root.ok());
    HKEY key = nullptr;
    // A subkey path must not begin with a backslash. The final check makes sure the name was not
    // simply accepted with the backslash dropped.
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "\\Tolvane.Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(Exists("Tolvane.Test"));
}

// ------------------------------------------------------------ the module as a host loads it

#ifdef _WIN32
const char kModuleFile[] = "tolvane.dll";
#else
const char kModuleFile[] = "libtolvane.so";
#endif

namespace fs = std::filesystem;

// Loads a copy of the built module from `folder` and registers it; the status
// and the path the copy has.
HRESULT RegisterCopy(const fs::path& folder, fs::path& copy) {
    fs::create_directories(folder);
    // The copy does not exist yet, so canonical would fail here. The weak form resolves the folder
    // just created, symbolic links included, and appends the file name, which gives a spelling fit
    // to compare with the registered path.
    copy = fs::weakly_canonical(folder / kModuleFile);
    fs::copy_file(fs::path(TOLVANE_BINARY_DIR) / kModuleFile, copy,
                  fs::copy_options::overwrite_existing);
#ifdef _WIN32
    // The wide call takes the path as the file system holds it; a narrow one could not name
    // folders outside the process code page.
    HMODULE module = LoadLibraryW(copy.c_str());
#else
    HMODULE module = LoadLibraryA(copy.c_str());
#endif
    // This status and E_NOINTERFACE below are the helper's own answers, so that a copy that would
    // not load can be told from one that lacks the export.
    if (module == nullptr) return E_UNEXPECTED;
    // Looks the function up in the loaded copy. Calling DllRegisterServer by name would run the
    // one this test program is bound to, which has a different file path.
    auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(void)>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    HRESULT status = registerServer != nullptr ? registerServer() : E_NOINTERFACE;
    FreeLibrary(module);
    return status;
}

// The registered server path as a host's loader reads it (in UTF-16 on
// Windows), with exactly one terminating zero; empty when the value is
// missing, not a string, or not ended so.
fs::path RegisteredServer() {
#ifdef _WIN32
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT,
                      L"CLSID\\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}\\InProcServer32", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = REG_NONE, size = 0;
    std::wstring text;
    // The size is in bytes, so it must be a whole number of UTF-16 units and at least one before
    // it is turned into a length.
    if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size % sizeof(WCHAR) == 0 && size > 0) {
        text.resize(size / sizeof(WCHAR));
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]),
                             &size) != ERROR_SUCCESS)
            text.clear();
    }
    RegCloseKey(key);
    // Exactly one zero, at the very end: the first zero found must be the last character. The
    // empty check comes first because back() needs a character to look at.
    if (text.empty() || text.back() != L'\0' || text.find(L'\0') != text.size() - 1) return {};
    text.pop_back();
    return fs::path(text);
#else
    Read got = ReadValue(kServerPath, nullptr);
    // The empty check is needed: for an empty string size() - 1 wraps round to npos, which is also
    // what find returns, so the comparison would wrongly accept it.
    if (got.error != ERROR_SUCCESS || got.type != REG_SZ || got.bytes.empty() ||
        got.bytes.find('\0') != got.bytes.size() - 1)
        return {};
    got.bytes.pop_back();
    return fs::path(got.bytes);
#endif
}

// Installed under any folder name, the module registers its file exactly as the
// file system spells it, whatever the process code page can spell.
TEST(LoadedModule, RegistersItsOwnFileUnderAnyName) {
    // One plain name, and one that mixes Cyrillic, Chinese and an accented letter with spaces. The
    // char8_t literals make fs::path read them as UTF-8 on both systems.
    for (const char8_t* name : {u8"plain", u8"Диск 光盘 Café"}) {
        PrivateRoot root;
        ASSERT_TRUE(root.ok());
        kit::TempDir dir;
        fs::path copy;
        HRESULT status = RegisterCopy(fs::path(dir.path()) / fs::path(name), copy);
        // Both sides are compared as UTF-8, whatever character type the platform uses for its
        // paths.
        const std::u8string want = copy.u8string();
        ASSERT_EQ(status, S_OK) << "registering " << reinterpret_cast<const char*>(want.c_str())
                                << ": got " << Hex(status);
        const std::u8string got = RegisteredServer().u8string();
        EXPECT_TRUE(got == want) << "registered " << Printable(std::string(got.begin(), got.end()))
                                 << ", expected "
                                 << Printable(std::string(want.begin(), want.end()));
        // The copy registered the class, but the test's own function can remove it, since both use
        // the same registry keys and the private root is still in force.
        EXPECT_EQ(DllUnregisterServer(), S_OK);
    }
}

#ifndef _WIN32
// The module's path is read into 261 characters; one that does not fit would
// be registered cut off, naming a file that does not exist, so nothing is.
TEST(LoadedModule, RegistersNothingForAPathThatDoesNotFit) {
    PrivateRoot root;
    kit::TempDir dir;
    // Each round of the loop adds 40 characters, so the folder ends at 260 or more, and the file
    // name then pushes the path past the limit. Splitting it into short components keeps every
    // single name acceptable to the file system.
    std::string folder = dir.path();
    while (folder.size() < MAX_PATH) folder += "/a-folder-name-of-forty-characters-long-";
    fs::path copy;
    HRESULT status = RegisterCopy(folder, copy);
    EXPECT_EQ(status, static_cast<HRESULT>(0x8007007A))  // ERROR_INSUFFICIENT_BUFFER
        << copy.string().size() << "-character path: got " << Hex(status);
    EXPECT_FALSE(Exists(kClassPath)) << "something was registered for a cut-off path";
}
#endif

// ------------------------------------------------------------ identifier text

TEST(IdentifierText, IsTheRegistryFormInBothWidths) {
    WCHAR wide[MAX_PATH + 1];
    // The count includes the zero: 36 characters of digits and hyphens, two braces and the
    // terminator make 39.
    ASSERT_EQ(StringFromGUID2(CLSID_TolvaneRipper, wide, MAX_PATH + 1), 39);
    char narrow[MAX_PATH + 1];
    // 0x7F stays positive even where char is signed, so the comparison of narrow[39] with 0x7F
    // below holds on both kinds of compiler. A filling such as 0xEE would turn negative there.
    memset(narrow, 0x7F, sizeof narrow);
    // A length of -1 means the source ends at its zero, which is converted and counted too: 39
    // again.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, MAX_PATH + 1, nullptr, nullptr), 39);
    EXPECT_STREQ(narrow, "{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}");
    EXPECT_EQ(narrow[39], 0x7F) << "written past the terminating zero";

    // A buffer one short is refused and left alone.
    WCHAR shortBuffer[38];
    EXPECT_EQ(StringFromGUID2(CLSID_TolvaneRipper, shortBuffer, 38), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 39)
        << "the size query";
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 38, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // With a counted source the result is just those five characters, so a caller has to terminate
    // the buffer itself.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 5, narrow, 5, nullptr, nullptr), 5)
        << "a counted string has no terminating zero";
}

// ------------------------------------------------------------ the store itself

#ifndef _WIN32

std::string Slurp(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string and not as an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinuxStore, ARegistrationSurvivesInTheFileAndLeavesNoTemporaries) {
    PrivateRoot root;
    ASSERT_EQ(DllRegisterServer(), S_OK);
    std::string text = Slurp(root.storeFile());
    // The path is stored with the case it was created with, even though lookups ignore case.
    EXPECT_NE(text.find("K CLSID\\{CEE21B07-2A7D-448D-8BFA-020D130A3BD6}\\InProcServer32\n"),
              std::string::npos)
        << text;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.folder()))
        names.push_back(entry.path().filename().string());
    // Comparing the whole listing catches a leftover temporary under any name, as well as a
    // missing store.
    EXPECT_EQ(names, std::vector<std::string>{"classes.reg"});
}

// A change killed between its temporary file and its rename leaves that file
// behind; the next change removes it.
TEST(LinuxStore, AChangeRemovesWhatAKilledChangeLeftBehind) {
    PrivateRoot root;
    // Makes the folder and a first store, so that the leftover below can be placed beside it.
    ASSERT_EQ(Create("Tolvane.Test"), ERROR_SUCCESS);
    // Named like the store with a dot and six characters added. Its content is a well-formed empty
    // store, so it has to go because of its name and not because it is damaged.
    ASSERT_TRUE(kit::WriteFile(root.storeFile() + ".Ab3xYz", "TOLVANE-REGISTRY 1\n"));
    ASSERT_EQ(DllRegisterServer(), S_OK);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root.folder()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"classes.reg"});
}

// A FIFO in the store's place is refused at once instead of being waited on.
TEST(LinuxStore, AFifoInPlaceOfTheStoreIsRefusedWithoutWaiting) {
    PrivateRoot root;
    fs::create_directories(root.folder());
    ASSERT_EQ(mkfifo(root.storeFile().c_str(), 0644), 0);
    // The calls run in a child, so that one that blocks on the FIFO cannot hang the whole test
    // program.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // If the time runs out, SIGALRM kills the child; WIFEXITED is then false, which tells a
        // hang from a wrong error code.
        alarm(20);  // a store that is waited on would hang here
        HKEY key = nullptr;
        LSTATUS open = RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_QUERY_VALUE, &key);
        HRESULT reg = DllRegisterServer();
        // _exit ends the child on the spot, so PrivateRoot's destructor does not run there and
        // remove the folder the parent still uses. The verdict travels back as the exit code.
        _exit(open == ERROR_ACCESS_DENIED && reg == static_cast<HRESULT>(0x80070005) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the registration waited on the FIFO";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the FIFO was not refused as access denied";
    struct stat st;
    // lstat looks at the entry itself, so a FIFO replaced by a link or a regular file would be
    // noticed.
    ASSERT_EQ(lstat(root.storeFile().c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST(LinuxStore, AChangeReplacesTheFileInsteadOfRewritingIt) {
    PrivateRoot root;
    ASSERT_EQ(Create("Tolvane.Test"), ERROR_SUCCESS);
    std::string before = Slurp(root.storeFile());
    // A second name for the old file: an in-place rewrite would change it too.
    std::string oldName = root.folder() + "/../old-store";
    ASSERT_EQ(link(root.storeFile().c_str(), oldName.c_str()), 0);
    ASSERT_EQ(WriteString("Tolvane.Test", "v", WithZero("new")), ERROR_SUCCESS);
    // The old name still leads to the old file with its old bytes, so the change was written to a
    // new file that then took over the store's name. A reader that had the old file open would
    // keep a complete store.
    EXPECT_EQ(Slurp(oldName), before);
    EXPECT_NE(Slurp(root.storeFile()), before);
}

TEST(LinuxStore, OddNamesAndBytesComeBackAsWritten) {
    PrivateRoot root;
    // The key path has a space, a percent sign, an at sign and non-ASCII UTF-8, characters that
    // could clash with the store's own separators and escapes.
    const std::string key = "Tolvane Test\\100% @home\\\xC3\xA9t\xC3\xA9";
    // The length is given because the text contains a zero, at which a plain C string would end.
    // It also has a line break, something that looks like an escape (%20), and a byte that is not
    // valid UTF-8.
    const std::string bytes("line\nbreak\0%20 and \xFF", 20);
    // A value really named "@" and the key's default value sit side by side with different data,
    // so the store must not confuse the two.
    ASSERT_EQ(WriteString(key.c_str(), "@", bytes), ERROR_SUCCESS);
    ASSERT_EQ(WriteString(key.c_str(), nullptr, ""), ERROR_SUCCESS);
    ExpectValue(key.c_str(), "@", bytes);
    // An empty name reaches the default value, just as the null name used to write it does.
    ExpectValue(key.c_str(), "", "");
    std::string text = Slurp(root.storeFile());
    // One header line, three K lines for the key and its two parents, and two V lines. More would
    // mean that the line break in the data had been written unescaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
}

struct DamagedCase {
    const char* name;
    const char* text;
};

// Each text breaks a rule of the format: a header line, K lines whose parents come first, and V
// lines with name, decimal type and hex data for the key above. "414" is half a byte short,
// 4294967296 is one more than a DWORD holds, and "clsid" repeats "CLSID" since case does not
// count. In the eleven-value case E repeats an e six lines earlier, so comparing neighbours is not
// enough.
const DamagedCase kDamaged[] = {
    {"NotAStore", "garbage\n"},
    {"Empty", ""},
    {"CutShort", "TOLVANE-REGISTRY 1\nK CLSID\nK CLSID\\{x"},
    {"WrongHeader", "TOLVANE-REGISTRY 2\nK CLSID\n"},
    {"ValueBeforeAnyKey", "TOLVANE-REGISTRY 1\nV @ 1 41\n"},
    {"OddHexDigits", "TOLVANE-REGISTRY 1\nK CLSID\nV @ 1 414\n"},
    {"BadEscape", "TOLVANE-REGISTRY 1\nK CLS%4\n"},
    {"DuplicateKey", "TOLVANE-REGISTRY 1\nK CLSID\nK clsid\n"},
    {"KeyWithoutParent", "TOLVANE-REGISTRY 1\nK CLSID\\{x}\n"},
    {"DuplicateValue", "TOLVANE-REGISTRY 1\nK CLSID\nV a 1 -\nV A 1 -\n"},
    {"DuplicateAmongManyValues",
     "TOLVANE-REGISTRY 1\nK CLSID\nV a 1 -\nV b 1 -\nV c 1 -\nV d 1 -\nV e 1 -\nV f 1 -\n"
     "V g 1 -\nV h 1 -\nV i 1 -\nV j 1 -\nV E 1 -\n"},
    {"TypeTooLarge", "TOLVANE-REGISTRY 1\nK CLSID\nV a 4294967296 -\n"},
    {"EmptyComponent", "TOLVANE-REGISTRY 1\nK CLSID\nK CLSID\\\\x\n"},
};

class DamagedStore : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedStore, IsRefusedAndNeverOverwritten) {
    PrivateRoot root;
    fs::create_directories(root.folder());
    // The file has to exist even for the Empty case: an empty file is a damaged store, while a
    // missing one is a fresh store that registration may create.
    ASSERT_TRUE(kit::WriteFile(root.storeFile(), GetParam().text));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_QUERY_VALUE, &key), ERROR_BADDB);
    HRESULT status = DllRegisterServer();
    // Win32 error 1009 (0x3F1), ERROR_BADDB, as an HRESULT: registering passes the store's own
    // error on, while unregistering answers with its general SELFREG_E_CLASS.
    EXPECT_EQ(status, static_cast<HRESULT>(0x800703F1)) << "got " << Hex(status);
    EXPECT_EQ(DllUnregisterServer(), SELFREG_E_CLASS);
    // Saving a new store over one that could not be read would throw away whatever could still be
    // rescued from it.
    EXPECT_EQ(Slurp(root.storeFile()), GetParam().text) << "the damaged store was changed";
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStore, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxStore, AStoreThatCannotBeCreatedDeniesAccess) {
    kit::TempDir dir;
    ASSERT_TRUE(kit::WriteFile(dir.file("blocked"), "a file where a folder would be"));
    // The store's folder would have to lie below a regular file. No user can create that, so
    // unlike a test with permission bits this one also holds for the superuser.
    ScopedEnv named("TOLVANE_REGISTRY", dir.file("blocked/registry").c_str());
    HRESULT status = DllRegisterServer();
    EXPECT_EQ(status, static_cast<HRESULT>(0x80070005)) << "got " << Hex(status);
    EXPECT_FALSE(Exists(kClassPath));
    EXPECT_EQ(Slurp(dir.file("blocked")), "a file where a folder would be");
}

TEST(LinuxStore, AFolderWithoutWriteRightsKeepsItsStore) {
    PrivateRoot root;
    ASSERT_EQ(WriteString(kClassPath, nullptr, WithZero("before")), ERROR_SUCCESS);
    std::string before = Slurp(root.storeFile());
    // The store file itself stays writable; it is the folder that refuses the new file and the
    // rename that a change needs.
    ASSERT_EQ(chmod(root.folder().c_str(), 0555), 0);
    if (access(root.folder().c_str(), W_OK) == 0) {
        // The rights are given back here too, so that the temporary folder can be removed after a
        // skip.
        chmod(root.folder().c_str(), 0755);
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    }
    HRESULT status = DllRegisterServer();
    EXPECT_EQ(status, static_cast<HRESULT>(0x80070005)) << "got " << Hex(status);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassPath), ERROR_ACCESS_DENIED);
    ExpectValue(kClassPath, nullptr, WithZero("before"));
    chmod(root.folder().c_str(), 0755);
    EXPECT_EQ(Slurp(root.storeFile()), before);
}

TEST(LinuxStore, AReadOnlyStoreRefusesEveryChange) {
    PrivateRoot root;
    ASSERT_EQ(WriteString("Tolvane.Test\\Sub", "v", WithZero("before")), ERROR_SUCCESS);
    HKEY early = nullptr;  // opened for writing while that was still allowed
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test\\Sub", 0, KEY_SET_VALUE, &early),
              ERROR_SUCCESS);
    std::string before = Slurp(root.storeFile());
    // The folder stays writable, so renaming a new file over the store would still succeed. The
    // refusal therefore has to come from looking at the file's own permissions.
    ASSERT_EQ(chmod(root.storeFile().c_str(), 0444), 0);
    BYTE data[] = "after";
    HKEY key = nullptr;
    // The handle was granted the right to write earlier, so permission has to be checked again at
    // the time of the change and not just when a key is opened.
    EXPECT_EQ(RegSetValueExA(early, "v", 0, REG_SZ, data, sizeof data), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tolvane.Test\\Sub"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Create("Tolvane.Other"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, KEY_WRITE, &key),
              ERROR_ACCESS_DENIED);
    ExpectValue("Tolvane.Test\\Sub", "v", WithZero("before"));
    EXPECT_EQ(Slurp(root.storeFile()), before);
    RegCloseKey(early);
}

TEST(LinuxStore, CreatingASubkeyNeedsTheRightToCreateOne) {
    PrivateRoot root;
    HKEY key = nullptr, sub = nullptr;
    // The new handle may set values but lacks KEY_CREATE_SUB_KEY, so making "Sub" through it must
    // fail although the same path below HKEY_CLASSES_ROOT could be created.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Exists("Tolvane.Test\\Sub"));
    RegCloseKey(key);
}

TEST(LinuxStore, OnlyClassesRootAndItsOwnHandlesAreKeys) {
    PrivateRoot root;
    // The value Windows gives HKEY_CURRENT_USER. The store has no such root and must refuse it,
    // not treat the number as a pointer to a key.
    HKEY currentUser = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(currentUser, "Software", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExA(currentUser, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(currentUser), ERROR_INVALID_HANDLE);
    EXPECT_EQ(key, nullptr);
}

// Key handles are looked up, never looked into: a handle closed already, or
// memory that is no key, is refused as the registry refuses a bad handle.
TEST(LinuxStore, AClosedOrForeignHandleIsNoKey) {
    PrivateRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Tolvane.Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Readable memory that did not come from the registry calls, so a check that merely tested for
    // null would let it through.
    std::string notAKey(64, '\0');
    for (HKEY value : {key, reinterpret_cast<HKEY>(&notAKey[0])}) {
        BYTE data[] = "x";
        DWORD size = sizeof data;
        HKEY sub = nullptr;
        EXPECT_EQ(RegSetValueExA(value, "v", 0, REG_SZ, data, sizeof data), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(value, "v", nullptr, nullptr, data, &size),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExA(value, "Sub", 0, KEY_READ, &sub), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyA(value, "Sub"), ERROR_INVALID_HANDLE);
        // For the closed handle this is the second close, which must be refused without harm to
        // the first.
        EXPECT_EQ(RegCloseKey(value), ERROR_INVALID_HANDLE);
    }
}

// Four processes change one store at once, each creating keys and setting
// values of its own below one shared key. Every change is there afterwards:
// two changes never load the same store and save over each other.
TEST(LinuxStore, ChangesMadeBySeveralProcessesAtOnceAreAllKept) {
    constexpr int kProcesses = 4, kRounds = 25;
    PrivateRoot root;
    ASSERT_EQ(Create("Tolvane.Shared"), ERROR_SUCCESS);
    // Used purely as a starting gun: nothing is written to it, and the children wait for end of
    // file.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A child holds its own copy of the writing end, and the read below sees end of file
            // only when every copy is closed, so without this line the children would wait for
            // ever.
            close(start[1]);
            char go;
            (void)!read(start[0], &go, 1);  // all of them start together
            int failures = 0;
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
                // Adds one for a failed call and nothing for a good one. Both changes of a round
                // touch Tolvane.Shared, so the processes compete for the same store on each call.
                failures += Create(("Tolvane.Shared\\" + name).c_str()) != ERROR_SUCCESS;
                failures +=
                    WriteString("Tolvane.Shared", name.c_str(), WithZero(name)) != ERROR_SUCCESS;
            }
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);  // end of file for every child: go
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change failed";
    }
    int lost = 0;
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kRounds; ++i) {
            const std::string name = "p" + std::to_string(p) + "-" + std::to_string(i);
            lost += !Exists(("Tolvane.Shared\\" + name).c_str());
            lost += ReadValue("Tolvane.Shared", name.c_str()).bytes != WithZero(name);
        }
    }
    // Four processes with 25 rounds of one key and one value each make 200 changes.
    EXPECT_EQ(lost, 0) << "changes lost of " << 2 * kProcesses * kRounds;
}

// Every call loads the whole store and every change saves it, so both take
// one pass over it. A store of 120,000 keys of one length, six loads: when a
// load compared each key with those before it, this ran far past its time
// limit (some three minutes a load).
TEST(LinuxStore, AStoreOfManyKeysIsChangedAndComesBackByteForByte) {
    constexpr int kKeys = 120000;
    PrivateRoot root;
    fs::create_directories(root.folder());
    std::string text = "TOLVANE-REGISTRY 1\n";
    char line[64];
    for (int i = 0; i < kKeys; ++i) {
        // Seven digits with leading zeros give the names one length and make their text order the
        // same as their number order.
        snprintf(line, sizeof line, "K Tolvane.Load%07d\n", i);
        text += line;
    }
    text += "V @ 1 6c61737400\n";  // "last", on the last key
    ASSERT_TRUE(kit::WriteFile(root.storeFile(), text));

    // Below a key in the middle, so the change has to insert into the store and later take out
    // again, with tens of thousands of keys on either side.
    const char kAdded[] = "Tolvane.Load0060000\\Added";
    ASSERT_EQ(WriteString(kAdded, "v", WithZero("added")), ERROR_SUCCESS);
    ExpectValue(kAdded, "v", WithZero("added"));
    ASSERT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, kAdded), ERROR_SUCCESS);
    // Equality requires the store to keep the order of the keys and write values in the same form
    // as the text above. EXPECT_TRUE is used so that a failure does not print two stores of over
    // 2.6 million bytes.
    EXPECT_TRUE(Slurp(root.storeFile()) == text) << "the store did not come back as it was";
}

TEST(LinuxStore, TheDefaultLocationIsPerUser) {
    kit::TempDir dir;
    ScopedEnv named("TOLVANE_REGISTRY", nullptr);
    struct Case {
        const char* config;
        const char* home;
        std::string file;
    } cases[] = {
        {"/config", "/home", "/config/tolvane/registry/classes.reg"},
        {nullptr, "/home", "/home/.config/tolvane/registry/classes.reg"},
    };
    // XDG_CONFIG_HOME wins when both are given, so the first case expects nothing below /home;
    // without it the store goes to .config below HOME.
    for (const Case& c : cases) {
        std::string config = c.config ? dir.path() + c.config : std::string();
        ScopedEnv xdg("XDG_CONFIG_HOME", c.config ? config.c_str() : nullptr);
        ScopedEnv home("HOME", (dir.path() + c.home).c_str());
        // None of the folders exist yet, so this also shows that the missing levels are created on
        // the way to the store.
        ASSERT_EQ(Create("Tolvane.Test"), ERROR_SUCCESS);
        EXPECT_TRUE(fs::exists(dir.path() + c.file)) << "expected the store at " << c.file;
        EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Tolvane.Test"), ERROR_SUCCESS);
    }
}

#endif  // !_WIN32

}  // namespace
