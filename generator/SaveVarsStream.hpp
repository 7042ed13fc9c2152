// The code generator: turns one workspace value after another into host-language statements.
// One generator serves a whole call; it is reset before each variable. Writers build each
// statement in a text, wrap it at the line width with "..." continuations, and move it into
// the statement buffer with flushStatement; plain statements are written straight into it.
#pragma once

#include "generator/CutoffSizeStruct.hpp"
#include "generator/RefTableEntryStruct.hpp"
#include "generator/StatementList.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct vxArray;
namespace kcos {
class COSClass;
class COSProperty;
class COSObject;
using COSInterfacePtr = std::shared_ptr<COSObject>;
}
namespace udd {
class UDInterface;
using UDInterfacePtr = std::shared_ptr<UDInterface>;
}
namespace SaveVarsTypeForVarStream {
struct UDPropListForClass;
}

namespace SaveVars {

struct SaveVarsTemp;

// The text of the statement being built; its size is the statement length so far.
using StatementStream = std::string;
// The statements produced for the current variable, one entry per statement (an entry may
// contain line breaks).
using KCodeBuffer = StatementList;
// A class of the host's class system or of the UDD object system (opaque to the generator).
using ClassHandle = const void*;

// Refusal codes (bit values); the first refusal of a variable is the one recorded.
enum RefusalCode : std::uint32_t {
    kUnsupportedClass = 0x0001,
    kConstructionFailed = 0x0002,
    kLoadSaveObjDefined = 0x0004,
    kPropertyValueError = 0x0008,
    kNonPublicProperty = 0x0010,
    kTooManyElements = 0x0020,
    kTooManyLevels = 0x0040,
    kCyclicReference = 0x0080,
    kNoUsableText = 0x0100,
    kCustomizationError = 0x0200,
    kErrorAsWarning = 0x0400,
    kRedefinedProperty = 0x0800,
    kEmptyValue = 0x1000,
    // A field, property, class or member name that is not a valid name: written as code, it
    // would not parse or would run as code of its own. The reason text is the name.
    kInvalidName = 0x2000,
};

// Which object system the object being written belongs to.
enum class ObjectKind { None, ClassSystem, Udd };

// What the writers are writing at the moment: the name paths, the object being written, the
// nesting levels, the VarStream array and the line width. Code of a class author runs inside
// the generator's work and may start a nested save; around it the whole context is saved and put
// back (objects/AuthorCodeGuard.hpp), so the nested work cannot leave the object being written
// with another's state.
struct WritingContext {
    std::string varName;        // the name path in the generated code
    std::string directVarName;  // the name path from the workspace variable, for messages
    ObjectKind currentObjectKind = ObjectKind::None;
    std::string currentObjectClassName;
    ClassHandle currentObjectClass = nullptr;
    ClassHandle currentContentsClass = nullptr;
    bool instantiationNeeded = false;
    bool writingSharedReference = false;
    std::uint64_t objectLevel = 0;
    std::uint64_t cellLevel = 0;
    std::uint64_t structLevel = 0;
    vxArray* array = nullptr;  // the VarStream object of this generator
    std::uint64_t textWidth = SaveVarsTypeForVarStream::kDefaultTextWidth;  // the line width
};

// The kinds of value the type dispatch hands to a writer of its table.
enum class ValueKind { Logical, Numeric, Char, Cell, Struct, ClassObject, UddObject, Count };

class SaveVarsStream {
public:
    SaveVarsStream();
    // A copy owns lists of its own.
    SaveVarsStream(const SaveVarsStream& other) = default;
    SaveVarsStream& operator=(const SaveVarsStream& other) = default;

    // Resets the per-variable state (keeps the limits, the reference table and the
    // instantiation flag) and takes the line width from the limits.
    void init();

    // ---- limits ----
    void setCutOffSizes(const SaveVarsTypeForVarStream::CutoffSizeStruct& sizes);
    void setCutOffSizes();  // the built-in defaults
    const SaveVarsTypeForVarStream::CutoffSizeStruct& getCutOffSizes() const { return cutOffSizes_; }

    // ---- refusals ----
    // Records the first refusal of the current variable; later calls change nothing.
    void setSaveToK_False(std::uint32_t code, const std::string& text = std::string());
    bool getSaveToK() const { return saveToK_; }
    std::uint32_t getReasonCode() const { return reasonCode_; }
    const std::string& getFailedName() const { return failedName_; }
    const std::string& getReasonText() const { return reasonText_; }

    // ---- names ----
    const std::string& getVarName() const { return context_.varName; }
    void setVarName(const std::string& name) { context_.varName = name; }
    const std::string& getDirectVarName() const { return context_.directVarName; }
    void setDirectVarName(const std::string& name) { context_.directVarName = name; }
    const std::string& getTempVarPrefix() const { return tempVarPrefix_; }
    std::uint64_t getNextTempVarIndex() { return ++tempVarCounter_; }

    bool isInstantiationNeeded() const { return context_.instantiationNeeded; }
    void setInstantiationNeeded(bool needed) { context_.instantiationNeeded = needed; }

    // ---- the writing context, saved and put back whole around code of a class author ----
    const WritingContext& getWritingContext() const { return context_; }
    void setWritingContext(const WritingContext& context) { context_ = context; }

    // ---- nesting levels (increase and decrease return the new level) ----
    std::uint64_t increaseObjectLevel() { return ++context_.objectLevel; }
    std::uint64_t decreaseObjectLevel() { return --context_.objectLevel; }
    std::uint64_t getObjectLevel() const { return context_.objectLevel; }
    void setObjectLevel(std::uint64_t level) { context_.objectLevel = level; }
    std::uint64_t increaseCellLevel() { return ++context_.cellLevel; }
    std::uint64_t decreaseCellLevel() { return --context_.cellLevel; }
    std::uint64_t getCellLevel() const { return context_.cellLevel; }
    void setCellLevel(std::uint64_t level) { context_.cellLevel = level; }
    std::uint64_t increaseStructLevel() { return ++context_.structLevel; }
    std::uint64_t decreaseStructLevel() { return --context_.structLevel; }
    std::uint64_t getStructLevel() const { return context_.structLevel; }
    void setStructLevel(std::uint64_t level) { context_.structLevel = level; }

    // ---- object state (used by the object writers and the class-author API) ----
    ObjectKind getCurrentObjectKind() const { return context_.currentObjectKind; }
    void setCurrentObjectKind(ObjectKind kind) { context_.currentObjectKind = kind; }
    const std::string& getCurrentObjectClassName() const { return context_.currentObjectClassName; }
    void setCurrentObjectClassName(const std::string& name) { context_.currentObjectClassName = name; }
    ClassHandle getCurrentObjectClass() const { return context_.currentObjectClass; }
    void setCurrentObjectClass(ClassHandle cls) { context_.currentObjectClass = cls; }
    ClassHandle getCurrentContentsClass() const { return context_.currentContentsClass; }
    void setCurrentContentsClass(ClassHandle cls) { context_.currentContentsClass = cls; }
    bool getWritingSharedReference() const { return context_.writingSharedReference; }
    void setWritingSharedReference(bool v) { context_.writingSharedReference = v; }
    bool getTempVarEverUsed() const { return tempVarEverUsed_; }
    void setTempVarEverUsed(bool v) { tempVarEverUsed_ = v; }
    bool getHasSerializableRunTimeProperty() const { return hasSerializableRunTimeProperty_; }
    void setHasSerializableRunTimeProperty(bool v) { hasSerializableRunTimeProperty_ = v; }

    // The array handed to the class-author API (the VarStream object of this generator).
    void setVxArray(vxArray* array) { context_.array = array; }
    vxArray* getVxArray() const { return context_.array; }

    // ---- handle references (objects/References.cpp) ----
    using ObjectIdentity = SaveVarsTypeForVarStream::ObjectIdentity;
    std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct>& getRefTable() { return refTable_; }
    std::vector<ObjectIdentity>& getRefOnPath() { return refOnPath_; }
    // True and its position when the object is in the reference table; otherwise registers it
    // under the current direct var name and gives the position of the new entry.
    bool findExistingReference(const ObjectIdentity& id, const std::string& className, std::size_t& index);
    // True and its position when the object already encloses the value being written (a
    // cycle); otherwise appends it to the path and gives the position it took.
    bool checknRegisterReferenceAlongPath(const ObjectIdentity& id, std::size_t& index);
    // Leaves the innermost enclosing object; index becomes the new length of the path.
    void removeLastReferenceAlongPath(std::size_t& index);
    // The reference steps around one handle element of an object array. Entering refuses the
    // variable on a cycle (kCyclicReference) or when too many shared objects were written again
    // (kTooManyElements), and otherwise puts the element on the path and records a shared place;
    // setShared tells leaveHandleElement whether this element began a shared reference.
    enum class HandleElementStep { Write, Cycle, TooManyWrittenAgain };
    HandleElementStep enterHandleElement(const ObjectIdentity& id, const std::string& className, bool& setShared);
    void leaveHandleElement(bool setShared);
    // Records whether the current variable was written as code, for the places of handle
    // objects met in it.
    void noteVariableOutcome(bool writtenAsCode);
    // The names the first getKnownStatementCount() entries of the statement buffer call,
    // known to the writers without reading the statements back: each of those entries is one
    // statement that assigns a whole variable an array of numbers, calling exactly the names
    // getKnownCalledNames() holds between them (a class name, reshape, NaN, Inf).
    std::size_t getKnownStatementCount() const { return knownStatements_; }
    const std::vector<std::string>& getKnownCalledNames() const { return knownCalledNames_; }
    KCodeBuffer& getKCodeBuffer() { return kcodeBuffer_; }
    const KCodeBuffer& getKCodeBuffer() const { return kcodeBuffer_; }

    // ---- output helpers ----
    // Appends the statement to the buffer when push is set; empties the statement in any case.
    static void flushStatement(StatementStream& stmt, KCodeBuffer& buffer, bool push = true);
    // Writes one element of a row, column or element list, its separator, and a continuation
    // when the line has become too long. lineStart is the statement length at the last break.
    void appendWrapped(StatementStream& stmt, std::string_view element, std::string_view separator, bool last,
                       std::size_t& lineStart, std::size_t indent) const;
    // appendWrapped for each of n logical elements in order, each "1" when its byte is 1 and
    // "0" otherwise; the elements between breaks are written at once.
    void appendWrappedBits(StatementStream& stmt, const std::uint8_t* data, std::uint64_t n,
                           std::string_view separator, std::size_t& lineStart, std::size_t indent) const;
    // appendWrapped for each of n texts in order: text k is lengths[k] bytes at
    // slots + k * slotSize, and the whole slot (at least 32 bytes) may be read. The last of
    // them is the last element of its row when endsRow is set.
    void appendWrappedTexts(StatementStream& stmt, const char* slots, std::size_t slotSize,
                            const std::uint8_t* lengths, std::size_t n, std::string_view separator, bool endsRow,
                            std::size_t& lineStart, std::size_t indent) const;
    // Moves what follows to a new line when the statement prefix is already long; returns the
    // column the following elements line up under.
    std::size_t breakIfPrefixLong(StatementStream& stmt, std::size_t column, std::size_t& lineStart,
                                  std::string_view lead) const;
    // The continuation indent: max(n, 1) spaces and one more.
    static void writeIndent(StatementStream& stmt, std::size_t n);
    // The line width every writer of this generator reads; init takes it from maxTextWidth.
    std::uint64_t textWidth() const { return context_.textWidth; }

    // ---- dispatch ----
    // Writes one value (null writes nothing); returns SaveToK.
    bool writeTheVar(const vxArray* value);
    // The writer of a kind of value, one entry of the dispatch table. The writers of the
    // containers and objects live in objects/ and are put into the table when the library
    // starts (registerValueWriters); a kind without a writer is refused.
    using ValueWriter = void (SaveVarsStream::*)(const vxArray*);
    static void setValueWriter(ValueKind kind, ValueWriter writer);

    // ---- writers of plain data ----
    void writeNumericVariable(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                              std::uint64_t sliceDim2, KCodeBuffer& buffer);
    void writeNumericValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart, std::size_t indent);
    bool writeSlices(const vxArray* a, const std::string& name, std::uint64_t sliceDim1, std::uint64_t sliceDim2,
                     StatementStream& stmt);
    void writeLogicalVariable(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                              std::uint64_t sliceDim2, KCodeBuffer& buffer);
    void writeLogicalValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart, std::size_t indent);
    bool writeCharVariable(const vxArray* a, const std::string& name, std::uint64_t sliceDim1,
                           std::uint64_t sliceDim2, KCodeBuffer& buffer);
    bool writeCharValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart, std::size_t indent);
    void writeStringConversion(const vxArray* strings, const std::string& name, KCodeBuffer& buffer);
    // Small values (empties, scalars, row vectors) written inside an argument list; false when
    // the value has to be written another way.
    bool writeInlineValue(const vxArray* a, StatementStream& stmt, std::size_t& lineStart, std::size_t indent);

    // Writes the statement "head tail = value;" for a plain element value (a real double
    // scalar, or a char row of printable ASCII that fits the line) exactly as the type dispatch
    // would; false, with nothing written, when the value needs the dispatch.
    bool writePlainValue(const vxArray* value, std::string_view head, std::string_view tail);

    // ---- containers (objects/) ----
    void processCells(const vxArray* cells);
    void processStructs(const vxArray* structs);

    // ---- the class-author API (api/) ----
    // The generator bound to a VarStream array; null when there is none.
    static SaveVarsStream* getDataObject(const vxArray* varStream);
    // The VarStream class of the host.
    static kcos::COSClass* getCOSClass();
    // What a TempVar array holds; null for anything else.
    static const SaveVarsTemp* getTempVarDataObject(const vxArray* tempVar);
    // Counts the variables this generator has started (init), so that a value made for one
    // variable can be told from one made for another.
    std::uint64_t getVariableSerial() const { return variableSerial_; }
    // Writes the value into the next temporary variable; returns its index.
    std::uint64_t writeToTempVar(const vxArray* value);
    // A comment line in the object's code: "% " and the text, every byte outside 32 to 126
    // a space.
    void writeComment(const std::string& text);
    // Refuses the variable with the text and issues it as a warning.
    void writeErrorAsWarning(const std::string& text);
    // A property of the object being written assigned from the value (a TempVar names its
    // temporary); writePropertyContents writes the value's contents into the existing property.
    void writeProperty(const std::string& name, const vxArray* value);
    void writePropertyContents(const std::string& name, const vxArray* value);
    // A call of a public method of the class level being written, on the object being written.
    void writeMethodCall(const std::string& method, const std::vector<const vxArray*>& args);
    // Each listed property of the object, read from inside its class, written with
    // writeProperty (operation "writeProperty") or writePropertyContents (any other).
    void callSaveVarsWritePublicPropertyMethod(const std::string& operation, const kcos::COSInterfacePtr& object,
                                               const std::vector<std::string>& names);
    // The code of named variables of the caller's workspace, one struct field per name; null
    // when the names are not distinct valid names. The caller owns the result.
    vxArray* writeWSVars(const vxArray* varStream, const vxArray* names);

    // ---- class-system objects and UDD objects ----
    void processKCOSObjectArray(const vxArray* objects);
    // An enumeration array, one member per element; element shows the class.
    void processEnumKCOSObjectArrayByDefault(const vxArray* objects, const kcos::COSInterfacePtr& element);
    // One object: its construction, then its properties class level by class level.
    void processOneKCOSObject(const vxArray* objects, std::uint64_t index, const kcos::COSInterfacePtr& element);
    // The default writer of the properties one class level defines.
    void writeSelfContentsBySaveVars(const vxArray* objects, std::uint64_t index, const kcos::COSClass* level);
    // True when the class is Serializable or derives from it.
    static bool isObjectSerializable(const kcos::COSClass* cls);

    // ---- customised objects (objects/CustomizedObjects.cpp) ----
    enum class ConstructionKind { Arguments, Text };
    // Calls a class author's method by its full name; an error becomes a warning and refuses
    // the variable. Without outputs (nlhs 0) plhs may be null.
    bool callObjectCustomizedMethod(int nlhs, vxArray** plhs, int nrhs, const vxArray* const* prhs,
                                    const std::string& methodFullName);
    void callConstructionMethod(const std::string& methodFullName, const vxArray* objects, std::uint64_t index,
                                ConstructionKind kind);
    void callContentsMethod(const std::string& methodFullName, const vxArray* objects, std::uint64_t index);
    // The construction statement from constructor arguments (a cell vector).
    void writeConstructor(const vxArray* args);
    // The construction statement from a construction text.
    void writeConstructionStatement(const vxArray* text);
    // One argument of a method call or a construction statement: a TempVar's name, a small
    // value written in place, or a new temporary.
    void writeMethodCallArgument(const vxArray* value, std::uint64_t position, std::size_t& lineStart,
                                 std::size_t indent, StatementStream& stmt);
    // "(a, b, ...);" after the callee that stmt already holds: each argument through
    // writeMethodCallArgument (numbered from firstPosition), the line continued with "..." past
    // the text width and indented under the first argument (or by two when that is past half
    // the width).
    // One property value of the object named objectName, as the default property writers write
    // it: in place ("obj.p = ...;") or, for containers and objects, built in a new temporary
    // first and then assigned ("obj.p = saveVarsTmp{N};").
    void writePropertyValue(const vxArray* value, const std::string& objectName, const std::string& name);
    void writeArgumentList(const std::vector<const vxArray*>& args, std::uint64_t firstPosition, StatementStream& stmt);
    std::string tempVarName(std::uint64_t index) const;
    // The index of a TempVar made by this generator for the current variable; otherwise
    // refuses the variable and gives false.
    bool acceptTempVar(const vxArray* value, std::uint64_t& index);
    // ---- UDD objects (objects/Udd*.cpp, api/UddPropertyWriters.cpp) ----
    void processUDDObjectArray(const vxArray* objects);
    // One UDD object: its construction, then its properties group by group.
    void processOneUDDObject(const udd::UDInterfacePtr& object);
    // The default writer of one property group of a UDD object.
    void writeSelfContentsBySaveVars(const udd::UDInterfacePtr& object,
                                     const SaveVarsTypeForVarStream::UDPropListForClass& group);
    // The UDD form: each listed property of the object, read with the internal client.
    void callSaveVarsWritePublicPropertyMethod(const std::string& operation, const udd::UDInterfacePtr& object,
                                               const std::vector<std::string>& names);

private:
    // The element loop both object array writers share (objects/ObjectElementLoop.hpp).
    template <class Elements>
    void writeObjectElements(const vxArray* objects, Elements& elements);
    struct ValueKindEntry;
    static ValueKindEntry& valueKindEntry(ValueKind kind);
    // The writers of plain data in the dispatch table.
    void writeLogicalArray(const vxArray* value);
    void writeNumericArray(const vxArray* value);
    void writeCharArray(const vxArray* value);

    void writeDefaultConstruction(const std::string& className);
    const kcos::COSProperty* checkProperty(const std::string& name, const vxArray* value, bool contents);
    void writePropertyStatement(const std::string& name, const vxArray* value, bool contents);
    bool checkMethod(const std::string& name);
    // The checks against the UDD class level being written (ObjectKind::Udd).
    bool checkUddProperty(const std::string& name, const vxArray* value, bool contents);
    bool checkUddMethod(const std::string& name);
    void writeSparseNumeric(const vxArray* a, const std::string& name, KCodeBuffer& buffer);
    void writeSparseLogical(const vxArray* a, const std::string& name, KCodeBuffer& buffer);
    bool writeStringArray(const vxArray* strings);
    // After writeNumericVariable pushed the statement of a into the buffer: counts it among the
    // statements whose called names are known, when they are and it directly follows them.
    void noteNumericStatement(const vxArray* a, const std::string& name, const KCodeBuffer& buffer,
                              std::uint64_t sliceDim1, std::uint64_t sliceDim2);

    WritingContext context_;
    std::string tempVarPrefix_;
    bool saveToK_ = true;
    SaveVarsTypeForVarStream::CutoffSizeStruct cutOffSizes_;
    std::uint64_t tempVarCounter_ = 0;
    std::uint64_t variableSerial_ = 0;
    std::uint64_t tempVarDepth_ = 0;         // temporaries being written inside one another
    std::uint64_t objectsWrittenAgain_ = 0;  // shared handle objects written again in this variable
    bool tempVarEverUsed_ = false;
    bool hasSerializableRunTimeProperty_ = false;
    std::uint32_t reasonCode_ = 0;
    std::string failedName_;
    std::string reasonText_;
    std::vector<SaveVarsTypeForVarStream::RefTableEntryStruct> refTable_;
    std::vector<ObjectIdentity> refOnPath_;
    KCodeBuffer kcodeBuffer_;
    StatementStream numericStatement_;  // the statement writeNumericVariable builds
    std::size_t knownStatements_ = 0;
    std::vector<std::string> knownCalledNames_;
};

}  // namespace SaveVars
