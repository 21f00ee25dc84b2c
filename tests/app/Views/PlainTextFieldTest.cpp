/*
 * Tests pasting into a plain-text field in a test that GoogleTest skips for its DISABLED_ prefix;
 * the enabled one hands a helper its full name, so the two must be renamed together.
 */
#include <gtest/gtest.h>

#include "Support/Pasting.h"
#include "Views/PlainTextField.h"

namespace ruvel {
namespace {

TEST(PlainTextField, PastesNothingFromAnEmptyClipboardAndCopiedTextWhole) {
    test::expectAlonePastesSafely("PlainTextField.DISABLED_PastesNothingFromAnEmptyClipboardAndCopiedTextWhole");
}

TEST(PlainTextField, DISABLED_PastesNothingFromAnEmptyClipboardAndCopiedTextWhole) {
    PlainTextField field;
    field.setPlainText("Notiz über 🎙");
    field.resize(320, 120);
    test::expectPastesSafely(field);
}

}  // namespace
}  // namespace ruvel
