/*
 * Checks the run-time class support of CObject: class names and base chains, creation of an object
 * from its class record, and serialization through the virtual Serialize. Three small classes each
 * use a different macro pair, so the tests can tell what each level of support adds.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/mfc/CArchive.h"
#include "platform/mfc/Collections.h"

namespace {

class CShape : public CObject {
    DECLARE_DYNAMIC(CShape)
};
IMPLEMENT_DYNAMIC(CShape, CObject)

class CCircle : public CShape {
    DECLARE_SERIAL(CCircle)
public:
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << radius;
        else
            ar >> radius;
    }
    LONG radius = 0;
};
IMPLEMENT_SERIAL(CCircle, CShape, VERSIONABLE_SCHEMA | 2)

class CSquare : public CShape {
    DECLARE_DYNCREATE(CSquare)
};
IMPLEMENT_DYNCREATE(CSquare, CShape)

TEST(MfcObject, RuntimeClassesAndDynamicCreation) {
    CCircle circle;
    const CObject& asObject = circle;
    EXPECT_STREQ(asObject.GetRuntimeClass()->m_lpszClassName, "CCircle");
    EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CCircle)));
    EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CShape)));
    EXPECT_TRUE(asObject.IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(asObject.IsKindOf(RUNTIME_CLASS(CSquare)));
    EXPECT_TRUE(circle.IsSerializable());
    // The schema word keeps the versionable flag together with the number 2, just as
    // IMPLEMENT_SERIAL was given them.
    EXPECT_EQ(RUNTIME_CLASS(CCircle)->m_wSchema, VERSIONABLE_SCHEMA | 2);
    EXPECT_FALSE(CSquare().IsSerializable());

    std::unique_ptr<CObject> made(RUNTIME_CLASS(CSquare)->CreateObject());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CSquare)));
    // CShape is declared with DECLARE_DYNAMIC alone, which records its name and base but no way to
    // construct it, so creation gives null.
    EXPECT_EQ(RUNTIME_CLASS(CShape)->CreateObject(), nullptr);

    // The platform's own classes carry their names and bases too.
    CStringArray strings;
    EXPECT_TRUE(strings.IsKindOf(RUNTIME_CLASS(CStringArray)));
    EXPECT_FALSE(strings.IsKindOf(RUNTIME_CLASS(CByteArray)));
    CFileException fileError;
    EXPECT_TRUE(fileError.IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_FALSE(fileError.IsKindOf(RUNTIME_CLASS(CArchiveException)));
}

TEST(MfcObject, SerializeThroughTheVirtualSlot) {
    CMemFile file;
    CCircle a;
    a.radius = -9;
    {
        // The archive buffers what it writes and flushes when it is destroyed, so its scope must
        // end before the file is rewound and read.
        CArchive ar(&file, CArchive::store);
        static_cast<CObject&>(a).Serialize(ar);
    }
    file.SeekToBegin();
    std::unique_ptr<CObject> b(RUNTIME_CLASS(CCircle)->CreateObject());
    {
        CArchive ar(&file, CArchive::load);
        b->Serialize(ar);
    }
    EXPECT_EQ(static_cast<CCircle*>(b.get())->radius, -9);
}

}  // namespace
