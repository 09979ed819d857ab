#pragma once
// A user-interface event: for now a key press, which is all the plug-in makes
// or handles (the settings box takes Return and Enter as Export; the plug-in
// posts an Escape key-down to the application after a run without failures).
// A plain value.

#include <cstdint>
#include <string>

namespace vn {

class Event {
 public:
  enum class Type : std::uint32_t { kKeyDown = 10, kKeyUp = 11 };

  // Characters of the keys that matter to the plug-in.
  static constexpr char32_t kEnterCharacter = 3;
  static constexpr char32_t kNewlineCharacter = 10;
  static constexpr char32_t kFormFeedCharacter = 12;
  static constexpr char32_t kReturnCharacter = 13;
  static constexpr char32_t kEscapeCharacter = 27;
  // Hardware key codes the plug-in names.
  static constexpr std::uint16_t kEscapeKeyCode = 53;
  static constexpr std::uint16_t kReturnKeyCode = 36;

  // A key event with every field given; `location` and `context` of the
  // original platform have no meaning here and are not kept.
  static Event keyEvent(Type type, std::uint32_t modifierFlags, double timestamp,
                        std::int64_t windowNumber, std::string characters,
                        std::string charactersIgnoringModifiers, bool isARepeat,
                        std::uint16_t keyCode);
  // A key-down of one character with no modifiers, for toolkits and tests.
  static Event keyDown(char32_t character, std::uint16_t keyCode = 0);

  Type type() const { return mType; }
  std::uint32_t modifierFlags() const { return mModifierFlags; }
  double timestamp() const { return mTimestamp; }
  std::int64_t windowNumber() const { return mWindowNumber; }
  // UTF-8 text the key produced, with and without the modifiers applied.
  const std::string& characters() const { return mCharacters; }
  const std::string& charactersIgnoringModifiers() const { return mCharactersIgnoringModifiers; }
  // The first character of charactersIgnoringModifiers(), or 0 when empty.
  char32_t firstCharacterIgnoringModifiers() const;
  bool isARepeat() const { return mIsARepeat; }
  std::uint16_t keyCode() const { return mKeyCode; }

 private:
  Type mType = Type::kKeyDown;
  std::uint32_t mModifierFlags = 0;
  double mTimestamp = 0;
  std::int64_t mWindowNumber = 0;
  std::string mCharacters;
  std::string mCharactersIgnoringModifiers;
  bool mIsARepeat = false;
  std::uint16_t mKeyCode = 0;
};

// UTF-8 of one code point (U+FFFD for one that is not a scalar value).
std::string utf8Of(char32_t character);

}  // namespace vn
