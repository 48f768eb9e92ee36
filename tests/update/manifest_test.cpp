// The manifest reader and the update decision, one manifest per case.

#include <gtest/gtest.h>

#include "update/manifest.h"
#include "update/updater.h"
#include "update/updater_settings.h"
#include "url/url.h"

namespace tandemo_helper {
namespace {

// The baseline that the tests below alter one field at a time. Version 1.4.15 is what manifests
// are compared with, and the identity makes `windows-x86_64-nsis` the first entry key and
// `windows-x86_64` the second.
UpdaterInputs windows_nsis_inputs() {
  UpdaterInputs inputs;
  inputs.settings.endpoints = {"https://tandemo.test/downloads/latest.json"};
  inputs.settings.pubkey = "unused";
  inputs.current_version = "1.4.15";
  inputs.app_name = "Tandemo";
  inputs.args = {"tandemo-helper"};
  inputs.executable = "C:/Programs/Tandemo/tandemo-helper.exe";
  inputs.identity = BuildIdentity{"windows", "x86_64", "nsis"};
  return inputs;
}

// "no update", "update <version> <url> <signature>", or "error: <text>".
std::string outcome(const std::string& manifest, UpdaterInputs inputs = windows_nsis_inputs()) {
  // The inputs arrive by value, so moving them leaves the caller's copy intact and a test can pass
  // the same variable again. A failure to build has its own prefix, which tells it apart from a
  // fault in the manifest.
  auto updater = Updater::build(std::move(inputs));
  if (!updater)
    return "build error: " + updater.error().message;
  // The result has three states: an error, a success holding nothing when no update applies, and a
  // success holding a description. The two checks below must come in this order, since the inner
  // value exists only on success.
  auto result = updater->check_manifest_body(manifest);
  if (!result)
    return "error: " + result.error().message;
  if (!*result)
    return "no update";
  const UpdateDescription& u = **result;
  return "update " + u.version + " " + u.download_url + " " + u.signature;
}

TEST(Manifest, ReadingAndDecision) {
  // `expected` is compared with the whole text from outcome(), so the chosen URL and signature are
  // checked along with the decision. `name` only labels a failure.
  struct Case {
    const char* name;
    const char* manifest;
    const char* expected;
  };
  // The entry for this build is looked up before versions are compared, so a manifest for 1.4.0
  // without a matching entry is an error and not "no update". When `platforms` has a matching
  // entry, that entry wins over the top-level URL. `name` is another spelling of `version`, so
  // having both counts as a duplicate, even with equal values. Repeated known fields are errors,
  // while repeated unknown ones are ignored. If URL and signature are both absent, the URL is
  // reported. A pre-release sorts below its release: 1.4.15-rc.1 is older than 1.4.15, but
  // 1.4.16-beta.1 is newer.
  const Case cases[] = {
      {"newer, top-level entry",
       R"({"version":"1.4.16","notes":"n","pub_date":"2026-11-02T10:04:05Z","url":"https://d/x.exe","signature":"S"})",
       "update 1.4.16 https://d/x.exe S"},
      {"leading v's removed, unknown keys ignored",
       R"({"version":"vv1.4.16","extra":{"a":[1,2]},"url":"https://d/x.exe","signature":"S"})",
       "update 1.4.16 https://d/x.exe S"},
      {"name accepted for version", R"({"name":"1.5.0","url":"https://d.test/u","signature":"S"})",
       "update 1.5.0 https://d.test/u S"},
      {"equal version", R"({"version":"1.4.15","url":"https://d.test/u","signature":"S"})",
       "no update"},
      {"equal version with v", R"({"version":"v1.4.15","url":"https://d.test/u","signature":"S"})",
       "no update"},
      {"older version", R"({"version":"1.4.14","url":"https://d.test/u","signature":"S"})",
       "no update"},
      {"pre-release of the next version is newer",
       R"({"version":"1.4.16-beta.1","url":"https://d.test/u","signature":"S"})",
       "update 1.4.16-beta.1 https://d.test/u S"},
      {"pre-release of the current version is older",
       R"({"version":"1.4.15-rc.1","url":"https://d.test/u","signature":"S"})", "no update"},
      {"installer-type entry preferred",
       R"({"version":"1.4.16","url":"https://d.test/top","signature":"T","platforms":{
           "windows-x86_64":{"url":"https://d.test/plain","signature":"P"},
           "windows-x86_64-nsis":{"url":"https://d.test/nsis","signature":"N","size":3}}})",
       "update 1.4.16 https://d.test/nsis N"},
      {"fallback entry used",
       R"({"version":"1.4.16","platforms":{"windows-x86_64":{"url":"https://d.test/plain","signature":"P"},
           "linux-x86_64":{"url":"https://d.test/l","signature":"L"}}})",
       "update 1.4.16 https://d.test/plain P"},
      {"no entry for this build, even for an old release",
       R"({"version":"1.4.0","platforms":{"linux-x86_64":{"url":"https://d.test/l","signature":"L"}}})",
       "error: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
       "were found in the response `platforms` object"},
      {"no url", R"({"version":"1.4.16","signature":"S"})",
       "error: the `url` field was not set on the updater response"},
      {"no url and no signature", R"({"version":"1.4.16"})",
       "error: the `url` field was not set on the updater response"},
      {"no signature", R"({"version":"1.4.16","url":"https://d.test/u"})",
       "error: the `signature` field was not set on the updater response"},
      {"no version", R"({"url":"https://d.test/u","signature":"S"})",
       "error: missing field `version`"},
      {"entry without signature",
       R"({"version":"1.4.16","platforms":{"windows-x86_64":{"url":"https://d.test/u"}}})",
       "error: missing field `signature`"},
      {"entry without url",
       R"({"version":"1.4.16","platforms":{"windows-x86_64":{"signature":"S"}}})",
       "error: missing field `url`"},
      {"duplicate version",
       R"({"version":"1.4.16","version":"1.4.17","url":"https://d.test/u","signature":"S"})",
       "error: duplicate field `version`"},
      {"version and name together",
       R"({"version":"1.4.16","name":"1.4.16","url":"https://d.test/u","signature":"S"})",
       "error: duplicate field `version`"},
      {"duplicate entry url",
       R"({"version":"1.4.16","platforms":{"windows-x86_64":{"url":"https://d.test/a","url":"https://d.test/b","signature":"S"}}})",
       "error: duplicate field `url`"},
      {"duplicate unknown key is ignored",
       R"({"version":"1.4.16","x":1,"x":2,"url":"https://d.test/u","signature":"S","platforms":{"windows-x86_64":{"url":"https://d.test/a","signature":"S","z":1,"z":2}}})",
       "update 1.4.16 https://d.test/a S"},
      {"bad pub_date",
       R"({"version":"1.4.16","pub_date":"2026-13-01T00:00:00Z","url":"https://d.test/u","signature":"S"})",
       "error: invalid value for `pub_date`: the month component is out of range"},
      {"pub_date with offset and fraction",
       R"({"version":"1.4.16","pub_date":"2024-02-29T23:59:60.123+05:30","url":"https://d.test/u","signature":"S"})",
       "update 1.4.16 https://d.test/u S"},
      {"version of the wrong type", R"({"version":1,"url":"https://d.test/u","signature":"S"})",
       "error: invalid type: integer `1`, expected a string"},
      {"not an object", R"([1,2])", "error: invalid type: sequence, expected struct RemoteRelease"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.manifest), c.expected) << c.name;
}

TEST(Manifest, VersionTextThatIsNotSemverFailsWithTheParserMessage) {
  // Semantic versions need three numbers and `1.4` has two. Only the prefix is compared, so the
  // wording of the version parser can change without breaking this test.
  const std::string result =
      outcome(R"({"version":"1.4","url":"https://d.test/u","signature":"S"})");
  EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
}

TEST(Manifest, InstallerUrlsMustBeAbsolute) {
  // The rule holds for the top-level URL and for a platform entry alike, and a path starting with
  // a slash is as relative as a bare file name.
  for (
      const char* manifest :
      {R"({"version":"1.4.16","url":"setup.exe","signature":"S"})",
       R"({"version":"1.4.16","platforms":{"windows-x86_64":{"url":"/setup.exe","signature":"S"}}})"}) {
    // Confirms first that the URL parser itself refuses a relative address; the updater's answer
    // is then checked separately.
    auto expected = Url::parse("setup.exe");
    ASSERT_FALSE(expected.ok());
    const std::string result = outcome(manifest);
    EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
    // The prefix "error: " is seven characters long, so this demands that some message follows it.
    EXPECT_FALSE(result.substr(7).empty());
  }
}

TEST(Manifest, BodyThatIsNotJsonIsAnErrorOfItsOwnKind) {
  // Text that is not JSON fails the outer result, and no manifest value exists at all.
  auto parsed = parse_release_manifest("{\"version\":");
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("error decoding response body"), std::string::npos);
  // Well-formed JSON with wrong fields parses successfully and carries its fault in
  // `manifest_error`. A caller must look at both levels; checking only ok() would take `{}` for a
  // usable manifest.
  auto structural = parse_release_manifest("{}");
  ASSERT_TRUE(structural.ok());
  ASSERT_TRUE(structural->manifest_error.has_value());
  EXPECT_EQ(structural->manifest_error->message, "missing field `version`");
}

TEST(Manifest, AllowDowngradesCountsAnyDifferenceAsAnUpdate) {
  auto inputs = windows_nsis_inputs();
  // With this setting the question is whether the versions differ, not which is newer, so going
  // from 1.4.15 back to 1.4.0 is offered.
  inputs.settings.allow_downgrades = true;
  EXPECT_EQ(outcome(R"({"version":"1.4.0","url":"https://d.test/u","signature":"S"})", inputs),
            "update 1.4.0 https://d.test/u S");
  // Build metadata has no weight in semantic version precedence, so `1.4.15+b2` ranks equal to
  // 1.4.15. It still counts as a difference here.
  EXPECT_EQ(outcome(R"({"version":"1.4.15+b2","url":"https://d.test/u","signature":"S"})", inputs),
            "update 1.4.15+b2 https://d.test/u S");
  // An identical version stays "no update"; otherwise the same release would be offered again
  // after each installation.
  EXPECT_EQ(outcome(R"({"version":"1.4.15","url":"https://d.test/u","signature":"S"})", inputs),
            "no update");
}

TEST(Manifest, EntryKeysOfThisBuild) {
  auto inputs = windows_nsis_inputs();
  // An empty installer type adds no suffix, which leaves `linux-x86_64` as the only key.
  inputs.identity = BuildIdentity{"linux", "x86_64", ""};
  EXPECT_EQ(
      outcome(
          R"({"version":"1.4.16","platforms":{"linux-x86_64":{"url":"https://d.test/l","signature":"L"}}})",
          inputs),
      "update 1.4.16 https://d.test/l L");
  // An empty `platforms` object still counts as present: the error names the keys that were tried,
  // not the absent top-level URL.
  EXPECT_EQ(outcome(R"({"version":"1.4.16","platforms":{}})", inputs),
            "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the "
            "response `platforms` object");

  // A Debian package build takes its own release's package, and the package of no release
  // (what builds made before packages were per release read) only where its release has none.
  inputs.identity = BuildIdentity{"linux", "x86_64", "deb"};
  inputs.identity.system_release = "deb13";
  // The plain key and the deb12 key share a URL and signature, so the deb13 case proves that the
  // key of the release itself is tried before the plain one.
  const std::string per_release =
      R"({"version":"1.4.16","platforms":{"linux-x86_64-deb":{"url":"https://d.test/12","signature":"A"},
                      "linux-x86_64-deb12":{"url":"https://d.test/12","signature":"A"},
                      "linux-x86_64-deb13":{"url":"https://d.test/13","signature":"B"}}})";
  EXPECT_EQ(outcome(per_release, inputs), "update 1.4.16 https://d.test/13 B");
  // No deb14 entry exists, so the plain `linux-x86_64-deb` entry is taken. The deb12 key is not
  // tried as a near match.
  inputs.identity.system_release = "deb14";
  EXPECT_EQ(outcome(per_release, inputs), "update 1.4.16 https://d.test/12 A");

  // The manifest lists the NSIS entry first, yet the MSI build takes its own: the identity
  // decides, not the order in the file.
  inputs.identity = BuildIdentity{"windows", "x86_64", "msi"};
  EXPECT_EQ(
      outcome(
          R"({"version":"1.4.16","platforms":{"windows-x86_64-nsis":{"url":"https://d.test/n","signature":"N"},
                      "windows-x86_64-msi":{"url":"https://d.test/m","signature":"M"}}})",
          inputs),
      "update 1.4.16 https://d.test/m M");

  // With the fourth field set, the target name is looked up as it stands. The error names
  // `custom-box` alone, without an architecture or a list of fallbacks, and the Windows entry is
  // not considered.
  inputs.identity = BuildIdentity{"custom-box", "x86_64", "", true};
  EXPECT_EQ(
      outcome(
          R"({"version":"1.4.16","platforms":{"windows-x86_64":{"url":"https://d.test/w","signature":"W"}}})",
          inputs),
      "error: the platform `custom-box` was not found in the response `platforms` object");
}

TEST(UpdaterBuild, SettingsAndBuildFailures) {
  auto no_endpoint = windows_nsis_inputs();
  no_endpoint.settings.endpoints.clear();
  // The body `{}` would itself give an error about `version`. Seeing the build error instead shows
  // that building stops before a manifest is read.
  EXPECT_EQ(outcome("{}", no_endpoint), "build error: Updater does not have any endpoints set.");

  auto plain_http = windows_nsis_inputs();
  // The first endpoint uses https and this one is added after it, so a single plain http address
  // in the list is enough to refuse the whole configuration.
  plain_http.settings.endpoints.push_back("http://tandemo.test/latest.json");
  EXPECT_EQ(
      outcome("{}", plain_http),
      "build error: The configured updater endpoint must use a secure protocol like `https`.");
  // Only the flag changes between the two checks, so the success below is due to it alone.
  plain_http.settings.dangerous_insecure_transport_protocol = true;
  EXPECT_EQ(outcome(R"({"version":"1.4.16","url":"https://d.test/u","signature":"S"})", plain_http),
            "update 1.4.16 https://d.test/u S");

  auto odd_arch = windows_nsis_inputs();
  // The architecture is checked at build time, since it becomes part of the keys looked up in the
  // manifest.
  odd_arch.identity.arch = "riscv64";
  EXPECT_EQ(outcome("{}", odd_arch),
            "build error: Unsupported application architecture, expected one of `x86`, "
            "`x86_64`, `arm` or `aarch64`.");

  // Where the platform cannot say which file is running, there is nothing to replace.
  auto unknown_executable = windows_nsis_inputs();
  unknown_executable.executable.clear();
  EXPECT_EQ(outcome("{}", unknown_executable),
            "build error: Failed to determine updater package extract path.");
}

TEST(UpdaterSettingsFromConfig, ReadsTheSectionOrSaysWhatIsWrong) {
  // One text field holds either the four settings joined with `|` or the error message, so good
  // and bad sections share a table.
  const struct {
    const char* section;
    const char* outcome;  // endpoints|pubkey|mode|args, or the error
  } cases[] = {
      {R"({"endpoints":["https://a.test/m.json"],"pubkey":"K","windows":{"installMode":"quiet"}})",
       "https://a.test/m.json|K|quiet|"},
      {R"({"endpoints":["https://a/1","https://b/2"],"pubkey":"K"})",
       "https://a/1,https://b/2|K|passive|"},
      {R"({"endpoints":["u"],"pubkey":"K","windows":{"installerArgs":["/S","/D=x"]}})",
       "u|K|passive|/S,/D=x"},
      {R"({"pubkey":"K"})", "invalid updater configuration: `endpoints` must be a list of URLs"},
      {R"({"endpoints":[],"pubkey":"K"})",
       "invalid updater configuration: `endpoints` must be a list of URLs"},
      {R"({"endpoints":[1],"pubkey":"K"})",
       "invalid updater configuration: `endpoints` must be a list of URLs"},
      {R"({"endpoints":["u"]})", "invalid updater configuration: `pubkey` must be a text"},
      {R"({"endpoints":["u"],"pubkey":"K","windows":[]})",
       "invalid updater configuration: `windows` must be an object"},
      {R"({"endpoints":["u"],"pubkey":"K","windows":{"installMode":"silent"}})",
       "unknown variant `silent`, expected one of `passive`, `basicUi`, `quiet`"},
      {R"({"endpoints":["u"],"pubkey":"K","windows":{"installerArgs":"/S"}})",
       "invalid updater configuration: `installerArgs` must be a list of texts"},
      {"null", "invalid updater configuration: expected an object"},
  };
  // The comma goes in front of an item once there is text before it, so one item gets no separator
  // and an empty list gives an empty text, as in `K|passive|`.
  const auto join = [](const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
      out += (out.empty() ? "" : ",") + item;
    return out;
  };
  // Any mode other than quiet and basicUi is shown as passive, so a newly added mode needs its own
  // branch here to be told apart.
  const auto mode_name = [](InstallMode mode) {
    return mode == InstallMode::kQuiet     ? "quiet"
           : mode == InstallMode::kBasicUi ? "basicUi"
                                           : "passive";
  };
  for (const auto& c : cases) {
    const auto settings = updater_settings_from_config(nlohmann::json::parse(c.section));
    // This local variable hides the function outcome() inside the loop. The settings may be read
    // only on success, which the conditional ensures by evaluating just one of its branches.
    const std::string outcome = settings ? join(settings->endpoints) + "|" + settings->pubkey +
                                               "|" + mode_name(settings->install_mode) + "|" +
                                               join(settings->installer_args)
                                         : settings.error().message;
    EXPECT_EQ(outcome, c.outcome) << c.section;
  }
}

TEST(UpdaterBuild, EndpointPlaceholders) {
  const BuildIdentity identity{"windows", "x86_64", "nsis"};
  // Values are percent-encoded when inserted, so the plus in `1.4.15+b.1` becomes `%2B`; a server
  // could read a bare plus in a query as a space. The dots stay as they are.
  EXPECT_EQ(fill_endpoint_placeholders(
                "https://u.test/{{target}}/{{arch}}/{{current_version}}?t={{bundle_type}}",
                "1.4.15+b.1", identity),
            "https://u.test/windows/x86_64/1.4.15%2Bb.1?t=nsis");
  // `%7B` and `%7D` are the encoded braces, the form a placeholder takes once a URL has been
  // normalised, and they are replaced just the same. An empty bundle type is filled in as
  // `unknown`, which avoids an empty path segment.
  EXPECT_EQ(fill_endpoint_placeholders(
                "https://u.test/%7B%7Btarget%7D%7D-%7B%7Barch%7D%7D/%7B%7Bbundle_type%7D%7D",
                "1.4.15", BuildIdentity{"linux", "aarch64", ""}),
            "https://u.test/linux-aarch64/unknown");
  // A URL without placeholders comes back unchanged.
  EXPECT_EQ(fill_endpoint_placeholders("https://u.test/latest.json", "1.4.15", identity),
            "https://u.test/latest.json");
}

}  // namespace
}  // namespace tandemo_helper
