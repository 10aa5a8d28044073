/*
 * Tests ZIVValue, the typed value used by the store: how valueFromObject chooses a type for each
 * plist object, how typed initialisers refuse wrong input and log at level 0, that getters never
 * convert between types, and how equality, hashing and copy behave, including for a VURUValue.
 * StoreTest's monitor_ and entry show the log codes raised by each refusal.
 */
#include "analytics/store/ZIVValue.h"

#include <gtest/gtest.h>

#include <functional>

#include "analytics/config/ZIVLogCodes.h"
#include "tests/analytics/store/StoreTestSupport.h"

namespace analytics {
namespace {

using foundation::PlistValue;
using testing::D;
using testing::I;
using testing::S;
using testing::StoreTest;

using ZIVValueTest = StoreTest;

TEST_F(ZIVValueTest, FactoryConvertsInItsOrder) {
  // A nil object gives no value and logs kZIVCannotCreateValueType at level 0.
  EXPECT_EQ(ZIVValue::valueFromObject(zivNil()), nullptr);
  ASSERT_TRUE(entry(kZIVCannotCreateValueType));
  EXPECT_EQ(entry(kZIVCannotCreateValueType)->level, 0);

  auto existing = ZIVValue::initWithString("kept");
  // An object that already is a ZIVValue comes back as the same pointer.
  EXPECT_EQ(ZIVValue::valueFromObject(existing), existing);  // the very same object

  auto text = ZIVValue::valueFromObject(S("abc"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isString());
  EXPECT_EQ(*text->stringValue(), "abc");

  // Booleans become int64 values, type 1, holding 1 or 0.
  auto yes = ZIVValue::valueFromObject(PlistValue(true));
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->valueType(), 1);
  EXPECT_EQ(yes->int64Value(), 1);
  EXPECT_EQ(ZIVValue::valueFromObject(PlistValue(false))->int64Value(), 0);

  // A float becomes a double; 1.5 is exact in both.
  auto single = ZIVValue::valueFromObject(PlistValue(1.5f));
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->isDouble());
  EXPECT_EQ(single->doubleValue(), 1.5);

  // The largest uint64 is read as its signed bit pattern, -1.
  auto huge = ZIVValue::valueFromObject(PlistValue(uint64_t{0xFFFFFFFFFFFFFFFF}));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->int64Value(), -1);  // read as its signed 64-bit pattern

  PlistValue array(PlistValue::Array{PlistValue(PlistValue::Dictionary{{"item_id", PlistValue("a")}})});
  monitor_->clear();
  // Arrays are refused unless the second argument allows them; then the value has type 3 and holds
  // items of named values.
  EXPECT_EQ(ZIVValue::valueFromObject(array), nullptr);
  ASSERT_TRUE(entry(kZIVCannotCreateValueTypeUnsupported));
  EXPECT_EQ(entry(kZIVCannotCreateValueTypeUnsupported)->level, 0);
  auto arrayValue = ZIVValue::valueFromObject(array, true);
  ASSERT_TRUE(arrayValue);
  EXPECT_EQ(arrayValue->valueType(), 3);
  ASSERT_EQ(arrayValue->arrayValue()->size(), 1u);
  EXPECT_EQ(*arrayValue->arrayValue()->front().at("item_id")->stringValue(), "a");

  // Dictionaries, dates and data are refused even when arrays are allowed, each raising one code.
  for (const PlistValue& unsupported :
       {PlistValue(PlistValue::Dictionary{}), PlistValue(foundation::Date()), PlistValue(PlistValue::Data{1})}) {
    monitor_->clear();
    EXPECT_EQ(ZIVValue::valueFromObject(unsupported, true), nullptr);
    EXPECT_EQ(monitor_->codes(), std::vector<int64_t>{kZIVCannotCreateValueTypeUnsupported.code});
  }
}

TEST_F(ZIVValueTest, TypedInitialisersRefuseWrongObjects) {
  // Each row pairs a factory call with the only log code it must raise.
  std::vector<std::pair<std::function<ZIVValuePtr()>, int64_t>> rows = {
      {[] { return ZIVValue::initWithStringObject(zivNil()); }, kZIVCannotCreateStringValue.code},
      {[] { return ZIVValue::initWithStringObject(I(5)); }, kZIVCannotCreateStringValueNonString.code},
      {[] { return ZIVValue::initWithStringObject(ZIVValue::initWithString("a")); }, kZIVCannotCreateStringValueNonString.code},
      {[] { return ZIVValue::initWithArrayObject(zivNil()); }, kZIVCannotCreateArrayValue.code},
      {[] { return ZIVValue::initWithArrayObject(S("a")); }, kZIVCannotCreateArrayValueNonArray.code},
  };
  for (auto& [make, code] : rows) {
    monitor_->clear();
    EXPECT_EQ(make(), nullptr) << code;
    ASSERT_EQ(monitor_->codes(), std::vector<int64_t>{code});
    EXPECT_EQ(monitor_->entries().front().level, 0);
  }
  EXPECT_EQ(*ZIVValue::initWithStringObject(S("ok"))->stringValue(), "ok");
}

TEST_F(ZIVValueTest, GettersNeverConvert) {
  auto integer = ZIVValue::initWithInt64(3);
  auto real = ZIVValue::initWithDouble(3.0);
  auto text = ZIVValue::initWithString("3");
  // A getter of the wrong type answers zero or null rather than converting, as a string "3"
  // answers 0 for int64Value.
  EXPECT_EQ(integer->doubleValue(), 0.0);
  EXPECT_EQ(real->int64Value(), 0);
  EXPECT_EQ(integer->stringValue(), nullptr);
  EXPECT_EQ(text->int64Value(), 0);
  EXPECT_EQ(text->arrayValue(), nullptr);
  // description prints the held value: 3, 1.5 or the text itself.
  EXPECT_EQ(integer->description(), "3");
  EXPECT_EQ(ZIVValue::initWithDouble(1.5)->description(), "1.5");
  EXPECT_EQ(text->description(), "3");
  // A type code that does not match the content reads as nothing rather than failing.
  auto odd = ZIVValue::initWithValueType(0, std::string("x"));
  EXPECT_EQ(odd->doubleValue(), 0.0);
}

TEST_F(ZIVValueTest, EqualityNeedsTheSameTypeAndTheExactClass) {
  auto integer = ZIVValue::initWithInt64(3);
  auto real = ZIVValue::initWithDouble(3.0);
  // int64 3 and double 3.0 differ in type, so they are unequal both ways and hash differently.
  EXPECT_FALSE(integer->isEqual(real));
  EXPECT_FALSE(real->isEqual(integer));
  EXPECT_NE(integer->hash(), real->hash());
  EXPECT_TRUE(integer->isEqual(ZIVValue::initWithInt64(3)));
  EXPECT_EQ(integer->hash(), ZIVValue::initWithInt64(3)->hash());
  // The int64 hash is std::hash of the value XORed with 31.
  EXPECT_EQ(integer->hash(), std::hash<int64_t>{}(3) ^ 31u);
  EXPECT_FALSE(integer->isEqual(nullptr));

  auto conditional = VURUValue::initWithString("gold");
  // Copying a VURUValue yields a plain ZIVValue. Equality holds only with the derived value as
  // receiver, while the hashes match.
  auto plainCopy = conditional->copy();
  EXPECT_STREQ(plainCopy->className(), "ZIVValue");
  EXPECT_TRUE(conditional->isEqual(plainCopy));   // the derived value as receiver
  EXPECT_FALSE(plainCopy->isEqual(conditional));  // ... never as argument
  EXPECT_EQ(conditional->hash(), plainCopy->hash());

  ZIVItem item{{"price", ZIVValue::initWithDouble(2.5)}};
  auto array = ZIVValue::initWithArray({item, item});
  auto arrayCopy = array->copy();
  // A copy shares the array content with its source; equality compares the items.
  EXPECT_EQ(arrayCopy->arrayValue(), array->arrayValue());  // content shared, not copied
  EXPECT_TRUE(array->isEqual(ZIVValue::initWithArray({item, item})));
  EXPECT_FALSE(array->isEqual(ZIVValue::initWithArray({item})));
  // A type code outside 0-3 copies as an int64 value.
  EXPECT_EQ(ZIVValue::initWithValueType(7, int64_t{4})->copy()->valueType(), 1);
}

}  // namespace
}  // namespace analytics
