/*
 * Tests the start-up setup of the process environment: defaults that fill only absent variables,
 * certificate variables pointed at a bundle, the toolkit defaults set at launch, and the null
 * device given to closed standard streams. ScopedVariable saves each variable it touches in its
 * constructor and restores it in its destructor, so each test leaves the environment as it found
 * it. Guards declared later are destroyed first, so restoring runs in reverse order. The last test
 * runs in a child process because it closes the test binary's own stdout and stderr.
 */
#include "tolvane/app/process_environment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace tolvane::app {
namespace {

// Sets or removes a variable for the length of a test and restores it afterwards.
class ScopedVariable {
public:
    // The old value is copied into a std::string before setenv, because the pointer getenv
    // returned may stop being valid once the environment changes. A null value unsets the
    // variable, so a test can make a variable absent.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the state seen at construction: a previous empty value is set again as empty, not
    // removed, because previous_ keeps absent (nullopt) apart from empty.
    ~ScopedVariable() {
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> previous_;
};

// Gives nullopt for an absent variable and an empty string for one set to "", so the checks can
// tell the two apart.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// An absent variable takes the default, while one set to the empty string counts as present and
// stays empty.
TEST(ProcessEnvironment, DefaultsNeverReplaceAPresentValue) {
    ScopedVariable absent("TOLVANE_TEST_ABSENT", nullptr);
    ScopedVariable empty("TOLVANE_TEST_EMPTY", "");
    set_default_environment("TOLVANE_TEST_ABSENT", "value");
    set_default_environment("TOLVANE_TEST_EMPTY", "value");
    EXPECT_EQ(variable("TOLVANE_TEST_ABSENT"), "value");
    EXPECT_EQ(variable("TOLVANE_TEST_EMPTY"), "");
}

// The three starting states are absent, set but empty, and set to the user's own path.
TEST(ProcessEnvironment, CertificateVariablesPointAtTheBundleOnlyWhereUnset) {
    ScopedVariable ssl("SSL_CERT_FILE", nullptr);
    ScopedVariable requests("REQUESTS_CA_BUNDLE", "");
    ScopedVariable curl("CURL_CA_BUNDLE", "/mine.pem");
    // Neither a missing bundle nor an empty bundle path changes any variable.
    configure_certificate_bundle(std::nullopt);
    configure_certificate_bundle(std::string());
    EXPECT_EQ(variable("SSL_CERT_FILE"), std::nullopt) << "without a bundle nothing is touched";
    // With a real bundle, only the absent SSL_CERT_FILE changes; the empty REQUESTS_CA_BUNDLE and
    // the user's CURL_CA_BUNDLE keep their values.
    configure_certificate_bundle(std::string("/etc/bundle.pem"));
    EXPECT_EQ(variable("SSL_CERT_FILE"), "/etc/bundle.pem");
    EXPECT_EQ(variable("REQUESTS_CA_BUNDLE"), "");
    EXPECT_EQ(variable("CURL_CA_BUNDLE"), "/mine.pem");
}

TEST(ProcessEnvironment, PreparationSetsToolkitDefaultsAndNoThreadLimitsHere) {
    const char* limits[] = {"OMP_NUM_THREADS",        "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS",
                            "VECLIB_MAXIMUM_THREADS", "NUMEXPR_NUM_THREADS",  "KMP_INIT_AT_FORK",
                            "KMP_DUPLICATE_LIB_OK"};
    // The guards are held by pointer because growing a vector of guard objects would destroy
    // moved-from copies, and each of those destructors would restore a variable in the middle of
    // the test.
    std::vector<std::unique_ptr<ScopedVariable>> cleared;
    // Every thread-limit variable is removed first, so the final loop shows that the preparation
    // itself sets none of them.
    for (const char* name : limits) cleared.push_back(std::make_unique<ScopedVariable>(name, nullptr));
    ScopedVariable logging("QT_LOGGING_RULES", nullptr);
    ScopedVariable ssl("SSL_CERT_FILE", nullptr);

    prepare_process_environment();
    EXPECT_EQ(variable("QT_LOGGING_RULES"), "qt.qpa.wayland.textinput.warning=false");
    EXPECT_EQ(variable("SSL_CERT_FILE"), system_ca_bundle_path());
    for (const char* name : limits) EXPECT_EQ(variable(name), std::nullopt) << name;
}

TEST(ProcessEnvironmentDeathTest, MissingStandardStreamsBecomeTheNullDevice) {
    // The threadsafe style re-executes the test binary for the child instead of only forking, so
    // the child does not inherit a half-copied multithreaded state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child closes both output descriptors, lets the function reopen them, and then writes to
    // each one. It exits through _Exit so that no destructors or atexit handlers run, and its exit
    // code is 0 only when both descriptors are open again and every write and flush succeeds.
    EXPECT_EXIT(
        {
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            give_missing_standard_streams_the_null_device();
            const bool open = ::fcntl(STDOUT_FILENO, F_GETFD) != -1 && ::fcntl(STDERR_FILENO, F_GETFD) != -1;
            const bool written = std::printf("discarded\n") > 0 && std::fflush(stdout) == 0 &&
                                 std::fprintf(stderr, "discarded\n") > 0;
            std::_Exit(open && written ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane::app
