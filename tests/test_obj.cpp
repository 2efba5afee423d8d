// Tests of the OBJ reader: units and axes, face forms, errors, the triangle
// limit, and agreement with assimp on sample files.
#include "test_process.h"
#include "formats/obj.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

ObjMesh read(const std::string& text, float scale = 100) {
    // An allocation of exactly the text's size, so a read past it is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    return read_obj(copy.get(), text.size(), scale);
}

void expect_vec(Vec3 v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

const char* const square =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 1 1 0\n"
    "v 0 1 0\n";

}  // namespace

TEST(Obj, MetresBecomeGameUnitsWithZNegated) {
    ObjMesh m = read("# a triangle\nv 1 2 3\nv 0.5 -1 0\nv 0 0 -2\nvt 0.25 0.75\nf 1/1 2/1 3/1\n");
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.positions.size(), 3u);
    ASSERT_EQ(m.texcoords.size(), 3u);
    EXPECT_EQ(m.indices, (std::vector<int32_t>{0, 1, 2}));
    // Written as (first, later, earlier): file corners 1, 3, 2.
    expect_vec(m.positions[0], 100, 200, -300);
    expect_vec(m.positions[1], 0, 0, 200);
    expect_vec(m.positions[2], 50, -100, 0);
    EXPECT_FLOAT_EQ(m.texcoords[1][0], 0.25f);
    EXPECT_FLOAT_EQ(m.texcoords[1][1], 0.25f);
    expect_vec(m.bounds_min, 0, -100, -300);
    expect_vec(m.bounds_max, 100, 200, 200);

    ObjMesh half = read("v 1 2 3\nv 0 0 0\nv 1 1 1\nf 1 2 3\n", 0.5f);
    expect_vec(half.positions[0], 0.5f, 1, -1.5f);
}

TEST(Obj, PolygonsBecomeFansWithReversedWinding) {
    ObjMesh m = read(std::string(square) + "f 1 2 3 4\n");
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.positions.size(), 6u);
    // File triangles (1, 3, 2) and (1, 4, 3).
    const float expected[6][2] = {{0, 0}, {100, 100}, {100, 0}, {0, 0}, {0, 100}, {100, 100}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(m.positions[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(m.positions[i].y, expected[i][1]) << i;
    }
    EXPECT_EQ(m.indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(Obj, CornerForms) {
    // 1/1/1 uses texture coordinate 1; 2//2 and 3/ have none. -1 and the
    // other negative numbers count back from what has been read so far.
    ObjMesh m = read(std::string(square) +
                     "vt 0.1 0.2\nvt 0.3 0.4\n"
                     "f 1/1/1 2//2 3/\n"
                     "f -4/-1 -3/-2 -2/5\n"
                     "f\t1 2 3\n"          // tab after f: not a face
                     "f 1/+2 +2 3/x\r\n"); // explicit signs; an unparsable texture number
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.texcoords.size(), 9u);
    // Face 1, written as corners 1, 3, 2.
    EXPECT_FLOAT_EQ(m.texcoords[0][0], 0.1f);
    EXPECT_FLOAT_EQ(m.texcoords[0][1], 0.8f);
    EXPECT_EQ(m.texcoords[1], (std::array<float, 2>{0, 0}));
    EXPECT_EQ(m.texcoords[2], (std::array<float, 2>{0, 0}));
    // Face 2: -4 -> 1 with vt 2, -3 -> 2 with vt 1, -2 -> 3 with a missing vt 5.
    expect_vec(m.positions[3], 0, 0, 0);
    expect_vec(m.positions[4], 100, 100, 0);
    expect_vec(m.positions[5], 100, 0, 0);
    EXPECT_FLOAT_EQ(m.texcoords[3][0], 0.3f);
    EXPECT_EQ(m.texcoords[4], (std::array<float, 2>{0, 0}));
    EXPECT_FLOAT_EQ(m.texcoords[5][0], 0.1f);
    // Face 4: corner 1 with vt 2, corner 3 with none.
    EXPECT_FLOAT_EQ(m.texcoords[6][0], 0.3f);
    EXPECT_EQ(m.texcoords[7], (std::array<float, 2>{0, 0}));
    expect_vec(m.positions[8], 100, 0, 0);
}

TEST(Obj, NumberScanning) {
    struct Case {
        const char* line;
        float x, y, z;
    };
    const Case cases[] = {
        {"v 1 2 3", 1, 2, 3},
        {"v  1.5e1\t-2.25   +3", 15, -2.25f, 3},
        {"v 1 2", 1, 2, 0},               // missing numbers stay 0
        {"v 1 abc 3", 1, 0, 0},           // the scan stops at the first non-number
        {"v 1,2,3", 1, 0, 0},
        {"v .5 5. -0", 0.5f, 5, 0},
        {"v 1 2 3 4", 1, 2, 3},
        {"v 1e99 2 3", 0, 2, 3},          // out of range reads as 0
        {"v 1 2 3\r", 1, 2, 3},
    };
    for (const Case& c : cases) {
        ObjMesh m = read(std::string(c.line) + "\nf 1 1 1\n", 1);
        ASSERT_EQ(m.error, "") << c.line;
        expect_vec(m.positions[0], c.x, c.y, -c.z);
    }
    // "vt" is scanned from its fourth character; a lone "vt" is (0, 0).
    ObjMesh m = read("v 0 0 0\nvt 0.5\nvt\nf 1/1 1/2 1/1\n", 1);
    ASSERT_EQ(m.error, "");
    EXPECT_FLOAT_EQ(m.texcoords[0][0], 0.5f);
    EXPECT_FLOAT_EQ(m.texcoords[0][1], 1.0f);
    EXPECT_FLOAT_EQ(m.texcoords[1][1], 1.0f);  // vt 2 = (0, 0)
}

TEST(Obj, LastLineWithoutNewlineAndCarriageReturns) {
    ObjMesh m = read("v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3");
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.indices.size(), 3u);
}

TEST(Obj, Errors) {
    struct Case {
        const char* fault;
        std::string text;
        const char* message;
    };
    const std::string bad_vertex = "a face points at a vertex that is not in the file";
    const Case cases[] = {
        {"face refers to vertex 0", std::string(square) + "f 0 1 2\n", bad_vertex.c_str()},
        {"face refers past the positions", std::string(square) + "f 1 2 5\n", bad_vertex.c_str()},
        {"negative number past the start", std::string(square) + "f -5 1 2\n", bad_vertex.c_str()},
        {"face before its vertices", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n", bad_vertex.c_str()},
        {"huge vertex number", std::string(square) + "f 1 2 99999999999999999999\n", bad_vertex.c_str()},
        {"bad face after good ones", std::string(square) + "f 1 2 3\nf 1 2 x\n", bad_vertex.c_str()},
        {"positions only", square, "no faces in this OBJ"},
        {"empty file", "", "no faces in this OBJ"},
        {"faces of two corners", std::string(square) + "f 1 2\nf 3\nf\n", "no faces in this OBJ"},
        {"positions written with a tab", "v\t0 0 0\nv\t1 0 0\nv\t0 1 0\nf 1 2 3\n", bad_vertex.c_str()},
    };
    for (const Case& c : cases) {
        ObjMesh m = read(c.text);
        EXPECT_EQ(m.error, c.message) << c.fault;
        EXPECT_TRUE(m.positions.empty() && m.texcoords.empty() && m.indices.empty()) << c.fault;
    }
    ObjMesh none = read_obj(nullptr, 0, 100);
    EXPECT_EQ(none.error, "no faces in this OBJ");
}

TEST(Obj, MillionTriangleLimit) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + 8 * 1000001);
    for (int i = 0; i < 1000000; ++i) text += "f 1 2 3\n";
    ObjMesh m = read(text);
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.indices.size(), 3000000u);
    EXPECT_EQ(m.indices.back(), 2999999);

    text += "f 1 2 3\n";
    m = read(text);
    EXPECT_EQ(m.error, "too many triangles for a prop (over a million)");
    EXPECT_TRUE(m.indices.empty());

    // Past the limit the rest of the file is still checked: a bad vertex
    // stops the read with its own message, wherever it comes.
    text += "f 1 2 4\n";
    m = read(text);
    EXPECT_EQ(m.error, "a face points at a vertex that is not in the file");
    EXPECT_TRUE(m.positions.empty() && m.texcoords.empty() && m.indices.empty());
}

// Sample files of Debian's assimp-testmodels: each must read, with the number
// of triangles `assimp info` reports for it.
TEST(Obj, AgreesWithAssimpOnSampleFiles) {
    // Under Wine the Linux folder is drive Z:.
#ifdef _WIN32
    const std::string dir = "Z:/usr/share/assimp/models/OBJ/";
#else
    const std::string dir = "/usr/share/assimp/models/OBJ/";
#endif
    std::error_code ec;
    if (test_process::run("/usr/bin/assimp", {"version"}).exit_code != 0 || !std::filesystem::is_directory(dir, ec))
        GTEST_SKIP() << "assimp-utils or assimp-testmodels is not installed";
    const char* files[] = {"box.obj", "box_without_lineending.obj", "multiple_spaces.obj", "regr01.obj",
                           "WusonOBJ.obj", "concave_polygon.obj"};
    for (const char* name : files) {
        const std::string path = dir + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            ADD_FAILURE() << "cannot open " << path;
            continue;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        ObjMesh m = read(ss.str(), 1);
        ASSERT_EQ(m.error, "") << name;

        const test_process::RunResult info = test_process::run("/usr/bin/assimp", {"info", path});
        ASSERT_EQ(info.exit_code, 0) << info.output;
        long faces = -1;
        std::string types;
        std::istringstream lines(info.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Faces:", 0) == 0) faces = std::stol(line.substr(6));
            if (line.rfind("Primitive Types:", 0) == 0) types = line.substr(16);
        }
        ASSERT_NE(faces, -1) << "no face count from assimp for " << name;
        EXPECT_NE(types.find("triangles"), std::string::npos) << name;
        EXPECT_EQ(long(m.indices.size() / 3), faces) << name;
    }
}
