/*
 * Builds key events as plain values and converts between single code points and UTF-8 with ICU's
 * macros. keyDown encodes one character through utf8Of and fills both text fields with it, and
 * firstCharacterIgnoringModifiers decodes that first code point back.
 */
#include "ui/Event.h"

#include <unicode/utf8.h>

namespace vn {

Event Event::keyEvent(Type type, std::uint32_t modifierFlags, double timestamp,
                      std::int64_t windowNumber, std::string characters,
                      std::string charactersIgnoringModifiers, bool isARepeat,
                      std::uint16_t keyCode) {
  Event event;
  event.mType = type;
  event.mModifierFlags = modifierFlags;
  event.mTimestamp = timestamp;
  event.mWindowNumber = windowNumber;
  event.mCharacters = std::move(characters);
  event.mCharactersIgnoringModifiers = std::move(charactersIgnoringModifiers);
  event.mIsARepeat = isARepeat;
  event.mKeyCode = keyCode;
  return event;
}

// Modifiers, timestamp and window number are zero and the event is not a repeat; a code point that
// is not a scalar value arrives as U+FFFD.
Event Event::keyDown(char32_t character, std::uint16_t keyCode) {
  const std::string text = utf8Of(character);
  return keyEvent(Type::kKeyDown, 0, 0, 0, text, text, false, keyCode);
}

char32_t Event::firstCharacterIgnoringModifiers() const {
  if (mCharactersIgnoringModifiers.empty()) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(mCharactersIgnoringModifiers.data());
  const auto length = static_cast<std::int32_t>(mCharactersIgnoringModifiers.size());
  std::int32_t offset = 0;
  UChar32 c = 0;
  // U8_NEXT reads one sequence from the start and sets c negative when it is ill-formed; that case
  // comes back as U+FFFD.
  U8_NEXT(bytes, offset, length, c);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

std::string utf8Of(char32_t character) {
  // Surrogates and values above U+10FFFF are not scalar values. Replacing them first keeps
  // U8_APPEND_UNSAFE within the buffer.
  if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) character = 0xFFFD;
  std::uint8_t buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(character));  // a scalar value fits
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace vn
