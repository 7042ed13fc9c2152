// Message objects, the catalogue, user errors and warnings.
#include "host/messages.hpp"
#include "refhost/services/Warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the texts and identifiers of messages, and the user errors and warnings that carry them.
// A table pairs each identifier with the kinds of its arguments; markerArgs makes recognizable
// arguments from the kinds, and markerText says how each must look in the finished text. Two tests
// walk the whole table this way without spelling out any sentence, so an identifier is covered by
// them only once it has a row. The other tests build single messages and look at exact words,
// splitting, encoding and what an error or a captured warning reports.
struct IdentifierCase {
    // May occur in more than one row, when a message can be given with different arguments:
    // SaveVarsKFileWriteError stands once with none and once with "us".
    const char* identifier;
    // One letter per argument, in order: s UTF-8 text, i integer, u UTF-16 text.
    const char* kinds;
};

// Every identifier the library raises, issues or writes as a reason, with its arguments.
const IdentifierCase kLibraryIdentifiers[] = {
    {"KALVEX:savevars:SaveVarsTooManyOutputArg", ""},
    {"KALVEX:savevars:SaveVarsTooFewInputArg", ""},
    {"KALVEX:savevars:SaveVarsFirstArgumentMustBeFileName", ""},
    {"KALVEX:savevars:SaveVarsErrorInClearCommand", "s"},
    {"KALVEX:savevars:SaveVarsErrorInFschangeCommand", "s"},
    {"KALVEX:savevars:SaveVarsArgumentMustBeCellArrayOrString", ""},
    {"KALVEX:savevars:SaveVarsArgDataTypeMismatch", "i"},
    {"KALVEX:savevars:SaveVarsInvalidSyntax", ""},
    {"KALVEX:savevars:SaveVarsMissingArg", "s"},
    {"KALVEX:savevars:SaveVarsPropertySpecifiedMoreThanOnce", "s"},
    {"KALVEX:savevars:SaveVarsArgUnknownValue", "ss"},
    {"KALVEX:savevars:SaveVarsMissingCutoffSizeNumber", "s"},
    {"KALVEX:savevars:SaveVarsValueOutOfRangeError", "sii"},
    {"KALVEX:savevars:SaveVarsPrefsMissing2DSliceDimensionNumber", "s"},
    {"KALVEX:savevars:SaveVarsPrefsDimensionsMustbeTwoIntegers", "s"},
    {"KALVEX:savevars:SaveVarsPrefsInvalid2DSliceDimensionNumber", "ii"},
    {"KALVEX:savevars:SaveVarsArrayDimsNotInteger", ""},
    {"KALVEX:savevars:SaveVarsInvalidCellArray", "i"},
    {"KALVEX:savevars:SaveVarsNOMatchingVariables", ""},
    {"KALVEX:savevars:SaveVarsNoSaveTempVariables", "ss"},
    {"KALVEX:savevars:SaveVarsVariableNameCollision", "u"},
    {"KALVEX:savevars:SaveVarsTempDir", ""},
    {"KALVEX:savevars:SaveVarsKFileOpenW", "u"},
    {"KALVEX:savevars:SaveVarsTempFileOpen", "u"},
    {"KALVEX:savevars:SaveVarsKFileRename", "us"},
    {"KALVEX:savevars:SaveVarsKFileWriteError", ""},
    {"KALVEX:savevars:SaveVarsKFileWriteError", "us"},
    {"KALVEX:savevars:SaveVarsNestedSave", "u"},
    {"KALVEX:savevars:SaveVarsWaitingForLock", "u"},
    {"KALVEX:savevars:SaveVarsLockWaitStopped", "u"},
    {"KALVEX:savevars:SaveVarsLockTimeout", "ui"},
    {"KALVEX:savevars:SaveVarsJournalIgnored", "us"},
    {"KALVEX:savevars:SaveVarsSaveInterrupted", ""},
    {"KALVEX:savevars:SaveVarsDetailUnsafeLink", "u"},
    {"KALVEX:savevars:SaveVarsDetailLockNotOurs", "u"},
    {"KALVEX:savevars:SaveVarsDetailPrivateFolder", "us"},
    {"KALVEX:savevars:SaveVarsDetailJournalNotAFile", ""},
    {"KALVEX:savevars:SaveVarsDetailJournalOfAnotherUser", ""},
    {"KALVEX:savevars:SaveVarsDetailJournalTooLarge", ""},
    {"KALVEX:savevars:SaveVarsDetailJournalInTheWay", "uu"},
    {"KALVEX:savevars:SaveVarsKFileReadError", ""},
    {"KALVEX:savevars:SaveVarsNoVariables", "u"},
    {"KALVEX:savevars:SaveVarsNoVariablesUpdated", "u"},
    {"KALVEX:savevars:SaveVarsKVDFileSaveFailed", "s"},
    {"KALVEX:savevars:SaveVarsDirCommandFailed", "u"},
    {"KALVEX:savevars:SaveVarsKVDFileCreation", "u"},
    {"KALVEX:savevars:SaveVarsKVDFileCleanup", "u"},
    {"KALVEX:savevars:SaveVarsKVDFileDeletion", "u"},
    {"KALVEX:savevars:SaveVarsKVDFileDeletionFail", "u"},
    {"KALVEX:savevars:SaveVarsSharedReferences", "s"},
    {"KALVEX:savevars:SaveVarsRunTimeProperties", "s"},
    {"KALVEX:savevars:SaveVarsUnsupportedClass", ""},
    {"KALVEX:savevars:SaveVarsUnsupportedClassAt", "s"},
    {"KALVEX:savevars:SaveVarsTooManyElems", ""},
    {"KALVEX:savevars:SaveVarsTooManyElemsAt", "s"},
    {"KALVEX:savevars:SaveVarsTooManyLevels", "s"},
    {"KALVEX:savevars:SaveVarsCyclicRef", "s"},
    {"KALVEX:savevars:SaveVarsMemoryAllocateError", "s"},
    {"KALVEX:savevars:SaveVarsRedefinedPropertyError", "s"},
    {"KALVEX:savevars:SaveVarsEmptyObject", ""},
    {"KALVEX:savevars:SaveVarsDefinedMutuallyExclusiveMethodsError", "sss"},
    {"KALVEX:savevars:SaveVarsCustomizationAPISealedAttribError", "ss"},
    {"KALVEX:savevars:SaveVarsCustomizationAPIMissingStaticAttribError", "ss"},
    {"KALVEX:savevars:SaveVarsUnsupportedClassInheritanceError", "ss"},
    {"KALVEX:savevars:SaveVarsGetConstructorArgsError", "ss"},
    {"KALVEX:savevars:SaveVarsGetConstructionStringError", "ss"},
    {"KALVEX:savevars:SaveVarsClassCustomizationAPICallError", "sss"},
    {"KALVEX:savevars:SaveVarsStreamClassConstructorRestricted", "s"},
    {"KALVEX:savevars:SaveVarsMethodNameError", "sss"},
    {"KALVEX:savevars:SaveVarsMethodMembershipError", "sss"},
    {"KALVEX:savevars:SaveVarsOverridedMethodError", "sss"},
    {"KALVEX:savevars:SaveVarsPropertyNameError", "sss"},
    {"KALVEX:savevars:SaveVarsPropertyMembershipError", "sss"},
    {"KALVEX:savevars:SaveVarsStreamPropValueGetError", "sss"},
    {"KALVEX:savevars:SaveVarsStreamClassErrorAsWarning", "s"},
    {"KALVEX:savevars:SaveVarsStreamNotConnected", "s"},
    {"KALVEX:savevars:SaveVarsStreamWrongInputs", "s"},
    {"KALVEX:savevars:SaveVarsStreamForeignTempVar", "s"},
    {"KALVEX:settings:config:ErrorReadingSettingsData", "u"},
    {"KALVEX:string:MustBeStringScalarOrCharacterVector", ""},
    {"KALVEX:string:MissingNotSupported", ""},
    {"KALVEX:legacy_two_part:nomem", ""},
};

// Distinct markers per argument, so the test sees that each one lands in the text.
std::vector<MessageArg> markerArgs(const std::string& kinds) {
    std::vector<MessageArg> args;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        // Numbered from 1 by position among all arguments: kinds "us" gives <arg1> as UTF-16 and
        // <arg2> as UTF-8.
        std::string marker = "<arg" + std::to_string(k + 1) + ">";
        switch (kinds[k]) {
            case 's': args.emplace_back(marker); break;
            // The marker is plain ASCII, so widening it char by char gives valid UTF-16.
            case 'u': args.emplace_back(std::u16string(marker.begin(), marker.end())); break;
            // Integers are told apart by position as well: kinds "sii" gives <arg1>, 9101 and
            // 9102. Every letter other than s and u ends up here.
            default: args.emplace_back(static_cast<std::int64_t>(9100 + k)); break;
        }
    }
    return args;
}

std::string markerText(char kind, std::size_t k) {
    // Must mirror markerArgs, with the same base 9100 and the same k + 1: for k = 1 an integer
    // reads "9101" and a text "<arg2>". A change to one of the two functions needs the same change
    // in the other.
    return kind == 'i' ? std::to_string(9100 + k) : "<arg" + std::to_string(k + 1) + ">";
}

TEST(MessageCatalogue, EveryLibraryIdentifierHasATextThatUsesEachArgumentInOrder) {
    for (const auto& c : kLibraryIdentifiers) {
        SCOPED_TRACE(c.identifier);
        // Fatal: the first identifier without an entry ends the test, and the rows after it are
        // not looked at.
        ASSERT_TRUE(hasCatalogueEntry(c.identifier));
        std::string kinds = c.kinds;
        std::string text = get_message_utf8(makeMessage(c.identifier, markerArgs(kinds)));
        // A message without an entry gives its identifier as text, so a real text must differ from
        // it.
        EXPECT_NE(text, c.identifier);
        // No placeholder is left unfilled.
        EXPECT_EQ(text.find("{"), std::string::npos) << text;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            // The template may use arguments in any order; each must appear.
            EXPECT_NE(text.find(markerText(kinds[k], k)), std::string::npos) << text;
        }
    }
}

TEST(MessageCatalogue, ReasonTextsAreSingleLinesSoTheyFitAScriptComment) {
    for (const auto& c : kLibraryIdentifiers) {
        std::string id = c.identifier;
        // These two may span several lines and are exempt; every other row must stay on one line.
        if (id == "KALVEX:savevars:SaveVarsSharedReferences" || id == "KALVEX:savevars:SaveVarsRunTimeProperties") continue;
        // No marker holds a line break, so one that is found comes from the template.
        std::string text = get_message_utf8(makeMessage(id, markerArgs(c.kinds)));
        EXPECT_EQ(text.find('\n'), std::string::npos) << id;
    }
}

TEST(MessageCatalogue, ArgumentsOfEveryKindAreFilledInOrder) {
    Message m("KALVEX:savevars", "SaveVarsValueOutOfRangeError", {std::string("MaximumArraySize"), std::int64_t{1}, std::int64_t{10000}});
    std::string text = get_message_utf8(m);
    auto name = text.find("MaximumArraySize");
    // The spaces around the 1 keep the search from stopping at the first digit of 10000.
    auto low = text.find(" 1 ");
    auto high = text.find("10000");
    // The three positions must be known to exist before they are compared: npos is the largest
    // value, so a missing upper limit would otherwise pass as standing last.
    ASSERT_NE(name, std::string::npos) << text;
    ASSERT_NE(low, std::string::npos) << text;
    ASSERT_NE(high, std::string::npos) << text;
    EXPECT_LT(name, low);
    EXPECT_LT(low, high);

    // UTF-16 arguments arrive as UTF-8 in the text and as UTF-16 through get_message.
    std::u16string path = u"/tmp/d\u00e9j\u00e0/s.kvd";
    Message w("KALVEX:savevars", "SaveVarsKVDFileCleanup", {path});
    // The expected bytes are the UTF-8 forms: U+00E9 becomes C3 A9 and U+00E0 becomes C3 A0.
    EXPECT_NE(get_message_utf8(w).find("/tmp/d\xc3\xa9j\xc3\xa0/s.kvd"), std::string::npos);
    EXPECT_NE(get_message(w).find(path), std::u16string::npos);

    // Negative and 64-bit integers are written in full.
    Message big("KALVEX:savevars", "SaveVarsArgDataTypeMismatch", {std::int64_t{-9007199254740993}});
    // The number is -(2^53 + 1), which a double cannot hold. A detour through double would round
    // it and print -9007199254740992.
    EXPECT_NE(get_message_utf8(big).find("-9007199254740993"), std::string::npos);
}

TEST(MessageCatalogue, AnIdentifierWithoutEntryGivesTheIdentifierAsText) {
    EXPECT_FALSE(hasCatalogueEntry("KALVEX:savevars:NoSuchMessage"));
    // The argument "x" is given but does not show: without a template there is no place to fill it
    // in.
    EXPECT_EQ(get_message_utf8(Message("KALVEX:savevars", "NoSuchMessage", {std::string("x")})),
              "KALVEX:savevars:NoSuchMessage");
    // An error made from an unknown message still carries a usable text, the identifier itself,
    // and does not end up empty.
    HostUserError e(Message("KALVEX:savevars", "NoSuchMessage"));
    EXPECT_EQ(e.identifier(), "KALVEX:savevars:NoSuchMessage");
    EXPECT_EQ(e.text(), "KALVEX:savevars:NoSuchMessage");
}

TEST(Messages, MakeMessageSplitsAtTheLastColon) {
    // This identifier has three colons, so the place of the split matters: at the first colon the
    // component would be just "KALVEX".
    Message m = makeMessage("KALVEX:settings:config:ErrorReadingSettingsData", {std::u16string(u"detail")});
    EXPECT_EQ(m.component, "KALVEX:settings:config");
    EXPECT_EQ(m.name, "ErrorReadingSettingsData");
    EXPECT_EQ(m.identifier(), "KALVEX:settings:config:ErrorReadingSettingsData");
    ASSERT_EQ(m.args.size(), 1u);
    // A message made from the joined identifier must find the same catalogue entry as one made
    // from the two parts.
    EXPECT_EQ(get_message_utf8(m), get_message_utf8(Message("KALVEX:settings:config", "ErrorReadingSettingsData", {std::u16string(u"detail")})));
}

TEST(Messages, VxErrorMsgIdRaisesAUserErrorCarryingTheMessage) {
    Message m("KALVEX:savevars", "SaveVarsMissingArg", {std::string("SaveMode")});
    try {
        // Must leave by throwing; if it returns, FAIL on the next line ends the test. An exception
        // of another type is not caught here and fails the test through gtest.
        vxErrorMsgId(m);
        FAIL() << "no error raised";
    } catch (const HostUserError& e) {
        EXPECT_EQ(e.identifier(), "KALVEX:savevars:SaveVarsMissingArg");
        EXPECT_NE(e.text().find("SaveMode"), std::string::npos);
        EXPECT_EQ(std::string(e.what()), e.text());
        // The error keeps the message itself and not just its text, so a handler can still read
        // the name and the arguments.
        EXPECT_EQ(e.message().name, "SaveVarsMissingArg");
        ASSERT_EQ(e.message().args.size(), 1u);
        // The argument keeps its type: std::get throws if it does not hold a std::string.
        EXPECT_EQ(std::get<std::string>(e.message().args[0]), "SaveMode");
    }
}

TEST(Messages, AHostErrorWithOwnTextKeepsIdentifierAndText) {
    // Here the second argument is the finished text, which must come out as given, without the
    // identifier in front.
    HostUserError e("KALVEX:cd:folderNotFound", "cd: no such folder.");
    EXPECT_EQ(e.identifier(), "KALVEX:cd:folderNotFound");
    EXPECT_EQ(e.text(), "cd: no such folder.");
    // what() returns a C string, so the characters are compared and not the pointers.
    EXPECT_STREQ(e.what(), "cd: no such folder.");
}

TEST(Messages, VxWarningMsgIdIssuesIdentifierAndCatalogueText) {
    // Must be in place before the warning is issued, as the count below relies on it.
    kalvex::WarningCapture capture;
    vxWarningMsgId(Message("KALVEX:savevars", "SaveVarsKVDFileCreation", {std::u16string(u"/w/s.kvd")}));
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].identifier, "KALVEX:savevars:SaveVarsKVDFileCreation");
    // The text is compared with a second message built in the same way, so a rewording in the
    // catalogue does not break this test; the path is looked for separately.
    EXPECT_EQ(capture.warnings()[0].text,
              get_message_utf8(Message("KALVEX:savevars", "SaveVarsKVDFileCreation", {std::u16string(u"/w/s.kvd")})));
    EXPECT_NE(capture.warnings()[0].text.find("/w/s.kvd"), std::string::npos);
    // Being captured does not keep a warning from becoming the last warning.
    EXPECT_EQ(kalvex::lastWarning().identifier, "KALVEX:savevars:SaveVarsKVDFileCreation");
}

TEST(Messages, TheClassAuthorsWarningTextIsPassedUnchanged) {
    kalvex::WarningCapture capture;
    // Holds what a second formatting pass would change: a percent sign, a numbered placeholder and
    // a brace pair that is no number. The equality below also shows that the template adds nothing
    // around the argument.
    std::string text = "50% done {1} {x}";
    vxWarningMsgId(Message("KALVEX:savevars", "SaveVarsStreamClassErrorAsWarning", {text}));
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0].text, text);
}

// The run-time-properties warning tells what happens to them: they are not in the script.
TEST(MessageCatalogue, TheRunTimePropertiesWarningSaysTheyAreNotWritten) {
    std::string text = get_message_utf8(Message("KALVEX:savevars", "SaveVarsRunTimeProperties", {std::string("p, q")}));
    // These words are fixed by the test, so a new wording in the catalogue has to keep them.
    EXPECT_NE(text.find("not written to the script"), std::string::npos) << text;
    EXPECT_NE(text.find("p, q"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST(MessageCatalogue, DetailArgumentsAfterTheUsualOnesChangeTheText) {
    const std::u16string path = u"/data/s.k";
    // Without the detail the text closes right after the quoted path; with it, a colon and the
    // detail come before the full stop. The optional part therefore includes the colon, and no
    // stray ": " is left when the argument is missing.
    EXPECT_EQ(get_message_utf8(Message("KALVEX:savevars", "SaveVarsKFileOpenW", {path})),
              "Cannot open the script file '/data/s.k'.");
    EXPECT_EQ(get_message_utf8(Message("KALVEX:savevars", "SaveVarsKFileOpenW", {path, std::string("Permission denied")})),
              "Cannot open the script file '/data/s.k': Permission denied.");
    // "[[A||B]]": B stands when A's argument is not given.
    const std::string general = get_message_utf8(Message("KALVEX:savevars", "SaveVarsVariableNameCollision", {path}));
    // Only the path is given, so the general rule about the extension stands in for the detail.
    EXPECT_NE(general.find("the file must have the extension .k or none"), std::string::npos) << general;
    const std::string detailed =
        get_message_utf8(Message("KALVEX:savevars", "SaveVarsVariableNameCollision", {path, std::string("rule X")}));
    // Compared as a whole, to show that the detail replaces the general rule and is not added to
    // it.
    EXPECT_EQ(detailed, "Cannot use '/data/s.k' as the script name: rule X.");
}

}  // namespace
