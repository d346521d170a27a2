#pragma once

// The program's own words in the user's language. Texts are written in
// English and marked for translation (QCoreApplication::translate); the
// translations are compiled from translations/*.ts into the program. Texts
// the window shows as its description gives them (captions, the deletion
// question, the data layer's errors) are never marked: they read the same
// in every language.
namespace Translations {

// Installs the translation for the user's language as the toolkit reads it
// from the environment (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG). Where no
// translation fits (the C locale, English, a language without one) the
// texts stay as written. Call once, after the application object is made.
void install();

} // namespace Translations
