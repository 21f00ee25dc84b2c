#pragma once
// Pasting into a multi-line text field as a person does, on an X server
// whose clipboard no program owns: nothing copied since it started, or the
// program that copied has quit. Qt 6.4's QPlainTextEdit ends the program on
// such a paste, so the case that pastes runs in a process of its own (a
// disabled case, CaseAlone.h) and a crash there fails the case that ran it.
//
//     TEST_F(Fixture, PastingFromAnEmptyClipboard...) { test::expectAlonePastesSafely("Fixture.DISABLED_..."); }
//     TEST_F(Fixture, DISABLED_...) { test::expectPastesSafely(field); }

#include <QPlainTextEdit>
#include <string>

namespace ruvel::test {

// Runs the disabled case `name` (Suite.DISABLED_Case) of this program alone
// under the xcb platform on an X server of its own, and expects it to pass.
// Skipped without Xvfb (failed in CI).
void expectAlonePastesSafely(const std::string& name);

// In such a process: `field`, shown in an active window, pastes nothing by
// Ctrl+V, Shift+Insert, its context menu or the middle button while the
// clipboard is empty, and keeps its text; once text is copied, each pastes
// it whole where the cursor stands. Leaves a render of the window with the
// pasted text, pasted-<Suite>.png.
void expectPastesSafely(QPlainTextEdit& field);

}  // namespace ruvel::test
