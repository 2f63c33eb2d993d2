// The preview's pixels: kept as the file stores them, encoded exactly.
#include "render/image.h"

#include "core/errors.h"
#include "core/output.h"
#include "render/imageRecords.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/half.h>
#include <OpenImageIO/imageio.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The sRGB curve as the writer has always applied it, one power per value.
int referenceCode(float linear)
{
    // Anything not above zero, including -0 and NaN, encodes as 0, and anything at 1 or more,
    // including infinity, as 255. Values in between take the linear segment or the power curve and
    // are rounded half away from zero by lround. For 0.25: 1.055 × 0.5612 - 0.055 = 0.5371, and ×
    // 255 = 136.96, so the code is 137.
    float v;
    if (!(linear > 0.0f))
        v = 0.0f;
    else if (linear >= 1.0f)
        v = 1.0f;
    else
        v = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(255.0f * v));
}

float ofBits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(ImagePixels, SrgbCodesMatchTheCurveAcrossTheUnitRangeAndBeyond)
{
    // The bits of 1.0f. Non-negative floats order the same as their bit patterns, so stepping the
    // bits walks from 0 up to 1, through the denormals, in about 17.5 million samples.
    std::uint32_t one;
    const float oneValue = 1.0f;
    std::memcpy(&one, &oneValue, sizeof one);
    // Every 61st float from 0 to 1, and every float next to a change of code.
    int previous = 0;
    for (std::uint32_t bits = 0; bits <= one; bits += 61) {
        const float x = ofBits(bits);
        ASSERT_EQ(cwtool::encodeSrgb(x), referenceCode(x)) << "at " << x;
        const int code = referenceCode(x);
        // Where the code changes between two samples, every float in the 61-step gap is checked,
        // which pins the exact float where each code begins. The first sample is 0 with code 0, so
        // bits - 61 never wraps.
        if (code != previous) {
            for (std::uint32_t b = bits - 61; b <= bits; ++b)
                ASSERT_EQ(cwtool::encodeSrgb(ofBits(b)), referenceCode(ofBits(b))) << "at " << ofBits(b);
        }
        previous = code;
    }
    // Negatives, -0 and NaN must give 0; 1, larger values and infinity must give 255; the smallest
    // denormal takes the linear segment down to 0.
    for (float x : {-1.0f, -0.0f, 1.0f, 1.5f, 1e30f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::denorm_min()})
        EXPECT_EQ(cwtool::encodeSrgb(x), referenceCode(x)) << "at " << x;
}

// The picture takes 3 bytes a pixel for 8-bit files and 6 for linear ones.
TEST(ImagePixels, APictureKeepsOnlyWhatItsFileStores)
{
    // 4 by 2 pixels with three channels each make 24 entries. They are held only in the buffer
    // that matches the kind: sRGB codes when linear is false, halves when it is true.
    cwtool::Image srgb, linear;
    cwtool::prepareImage(srgb, 4, 2, false, 0.25f);
    cwtool::prepareImage(linear, 4, 2, true, 0.25f);
    EXPECT_EQ(srgb.srgb.size(), 24u);
    EXPECT_TRUE(srgb.halves.empty());
    EXPECT_EQ(linear.halves.size(), 24u);
    EXPECT_TRUE(linear.srgb.empty());
    // The last entry holds the fill 0.25 as its code, 137.
    EXPECT_EQ(srgb.srgb[23], referenceCode(0.25f));

    // Pixel 5 occupies entries 5 × 3 = 15 to 17; the sRGB codes clamp 2.0 to 255 and -1.0 to 0.
    cwtool::storePixel(srgb, 5, 0.5f, 2.0f, -1.0f);
    cwtool::storePixel(linear, 5, 0.5f, 2.0f, -1.0f);
    EXPECT_EQ(srgb.srgb[15], referenceCode(0.5f));
    EXPECT_EQ(srgb.srgb[16], 255);
    EXPECT_EQ(srgb.srgb[17], 0);
    EXPECT_EQ(linear.halves[15], half(0.5f).bits());
    EXPECT_EQ(linear.halves[16], half(2.0f).bits());  // linear files keep values beyond 1
    EXPECT_EQ(linear.halves[17], half(-1.0f).bits());
}

// Decodes bytes held in memory. The IOMemReader is handed to OpenImageIO through the
// "oiio:ioproxy" attribute, and the name image.TYPE only picks the reader by its extension, so no
// file is touched. An image no reader can open gives an empty vector.
std::vector<float> decode(const std::string& bytes, const std::string& type)
{
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    OIIO::Filesystem::IOMemReader memory(data.data(), data.size());
    OIIO::ImageSpec config;
    void* proxy = &memory;
    config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    auto in = OIIO::ImageInput::open("image." + type, &config);
    if (!in)
        return {};
    // Three floats per pixel. read_image converts whatever the file stores to float, so an 8-bit
    // code c reads back as c / 255.
    std::vector<float> values(static_cast<std::size_t>(in->spec().image_pixels()) * 3);
    in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, values.data());
    return values;
}

// Each kind of picture writes either kind of file.
TEST(ImagePixels, FilesOfEitherKindComeFromPicturesOfEitherKind)
{
    for (bool linearPicture : {false, true}) {
        cwtool::Image image;
        // Pixel 0 keeps the fill 0 and pixel 1 is set, so each decode gives 6 floats, and index 3
        // is pixel 1's red.
        cwtool::prepareImage(image, 2, 1, linearPicture, 0.0f);
        cwtool::storePixel(image, 1, 0.5f, 0.25f, 1.0f);
        const std::vector<float> png = decode(cwtool::encodeImage(image, "png", "test"), "png");
        ASSERT_EQ(png.size(), 6u);
        // Either kind of picture must reach the PNG as the same 8-bit code for 0.5, so multiplying
        // by 255 recovers the reference code exactly.
        EXPECT_FLOAT_EQ(png[3] * 255.0f, static_cast<float>(referenceCode(0.5f)));
        EXPECT_FLOAT_EQ(png[5], 1.0f);
        const std::vector<float> exr = decode(cwtool::encodeImage(image, "exr", "test"), "exr");
        ASSERT_EQ(exr.size(), 6u);
        // A linear picture's halves hold 0.5 and 0.25 exactly; an sRGB picture's value comes from
        // its 8-bit code, so a small error is allowed.
        EXPECT_NEAR(exr[3], 0.5f, linearPicture ? 0.0f : 0.003f);
        EXPECT_NEAR(exr[4], 0.25f, linearPicture ? 0.0f : 0.003f);
        EXPECT_EQ(exr[0], 0.0f);
    }
}

// A folder of its own for each test, removed after it.
class Files : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name make the folder unique to each test, even across test
        // processes running at once.
        dir = std::filesystem::temp_directory_path() /
              ("coolwarm-image-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string slurp(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The InputError's message, or "" when the call throws none.
    template <class F>
    static std::string refusal(F call)
    {
        try {
            call();
        } catch (const cwtool::InputError& e) {
            return e.what();
        }
        return "";
    }
    std::filesystem::path dir;
};

using Output = Files;

TEST_F(Output, AFifoIsWrittenIntoAndStaysAFifo)
{
    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    // Opening a FIFO for writing waits for a reader, so the reader thread must start before the
    // write.
    std::thread reader([&] { got = slurp(fifo); });
    // The last argument is the option as the user gave it; refusals begin with it, as the
    // /dev/full case shows.
    cwtool::writeFileWhole(fifo, "through the pipe", "--out 'pipe'");
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    struct stat st;
    // lstat does not follow links, so this checks that the path itself is still a FIFO and not a
    // file put in its place.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Output, ADeviceIsWrittenIntoAndAFullOneFails)
{
    EXPECT_NO_THROW(cwtool::writeFileWhole("/dev/null", "gone", "--out '/dev/null'"));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Runs only where /dev/full exists and is writable; every write to it fails, and that must
    // surface as a refusal naming the option.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_NE(refusal([] { cwtool::writeFileWhole("/dev/full", "x", "--out '/dev/full'"); })
                      .find("--out '/dev/full': writing failed"),
                  std::string::npos);
    }
}

TEST_F(Output, ASymbolicLinkIsRefusedAndLeftInPlace)
{
    const std::string target = path("target.mel"), link = path("link.mel");
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, link);
    const std::string why = refusal([&] { cwtool::writeFileWhole(link, "new", "--out 'link.mel'"); });
    EXPECT_NE(why.find("--out 'link.mel': is a symbolic link"), std::string::npos) << why;
    EXPECT_NE(why.find("--out -"), std::string::npos) << why;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(slurp(target), "kept");
    // The same before any work is done.
    std::filesystem::create_symlink(target, path("link.png"));
    EXPECT_NE(refusal([&] { cwtool::checkOutputPath(path("link.png")); }).find("symbolic link"), std::string::npos);
    // A dangling one too.
    std::filesystem::create_symlink(path("nowhere.png"), path("dangling.png"));
    EXPECT_NE(refusal([&] { cwtool::checkOutputPath(path("dangling.png")); }).find("symbolic link"),
              std::string::npos);
}

TEST_F(Output, ARegularFileIsReplacedWholeAndNothingIsLeftBeside)
{
    const std::string file = path("look.mel");
    std::ofstream(file) << "old";
    cwtool::writeFileWhole(file, "new", "--out 'look.mel'");
    EXPECT_EQ(slurp(file), "new");
    // Every entry other than look.mel counts, so a temporary file left beside it fails the test.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        entries += e.path().filename() == "look.mel" ? 0 : 1;
    EXPECT_EQ(entries, 0u);
}

// A name at the file system's limit is legal; the temporary name beside it
// must be too.
TEST_F(Output, TheTemporaryNameFitsTheLimitForTheLongestName)
{
    // The name limit of the folder's file system. A name of nameMax - 4 letters plus ".mel" is
    // exactly that long: 251 letters when the limit is 255.
    const long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 10);
    const std::string name = std::string(static_cast<std::size_t>(nameMax) - 4, 'n') + ".mel";
    // The second argument, 3, shows up in the leaf as "-3" after ".part" and the process id.
    const std::string temporary = cwtool::temporaryNameOf(path(name), 3, nameMax);
    const std::string leaf = temporary.substr(temporary.find_last_of('/') + 1);
    EXPECT_LE(leaf.size(), static_cast<std::size_t>(nameMax));
    EXPECT_EQ(leaf[0], '.');
    EXPECT_NE(leaf.find(".part" + std::to_string(getpid()) + "-3"), std::string::npos);
    EXPECT_EQ(temporary.substr(0, temporary.size() - leaf.size()), dir.string() + "/");
    cwtool::writeFileWhole(path(name), "long", "--out");
    EXPECT_EQ(slurp(path(name)), "long");
}

TEST_F(Output, FoldersAndMissingFoldersAreRefusedByName)
{
    // A folder, a path under a missing folder, and "-": only the last is accepted.
    EXPECT_NE(refusal([&] { cwtool::checkOutputTarget(dir.string(), "--out 'd'"); }).find("--out 'd': is a folder"),
              std::string::npos);
    EXPECT_NE(refusal([&] { cwtool::checkOutputTarget(path("no/such.png"), "--out 'x'"); }).find("does not exist"),
              std::string::npos);
    EXPECT_EQ(refusal([&] { cwtool::checkOutputTarget("-", "--out '-'"); }), "");
}

using ImageRecords = Files;

// The bytes of a small EXR header: the magic number and version, then each
// attribute as given, then the end of the header.
std::string exrHeader(const std::vector<std::pair<std::string, std::uint32_t>>& attributes, std::size_t count)
{
    std::string bytes("\x76\x2f\x31\x01\x02\x00\x00\x00", 8);
    for (std::size_t i = 0; i < count; ++i)
        for (const auto& a : attributes) {
            // Each attribute is its name, a NUL, the type "string" and a NUL, then its declared
            // size as four little-endian bytes.
            bytes += a.first + std::string("\0string\0", 8);
            for (int k = 0; k < 4; ++k)
                bytes += static_cast<char>((a.second >> (8 * k)) & 0xff);
            // Only up to four bytes of value follow, whatever size is declared, so a header can
            // claim far more than it holds.
            bytes += std::string(std::min<std::uint32_t>(a.second, 4), 'x');
        }
    return bytes + std::string(1, '\0');
}

TEST_F(ImageRecords, OnlyARegularFileIsRead)
{
    const std::string fifo = path("pipe.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(refusal([&] { cwtool::readImageLook(fifo); }).find("is a FIFO, not a regular file"),
              std::string::npos);
    // The link to /dev/zero is followed and refused as the character device it reaches, so that
    // device is never read.
    std::filesystem::create_symlink("/dev/zero", path("zero.png"));
    EXPECT_NE(refusal([&] { cwtool::readImageLook(path("zero.png")); }).find("is a character device"),
              std::string::npos);
    std::filesystem::create_directory(path("d.png"));
    EXPECT_NE(refusal([&] { cwtool::readImageLook(path("d.png")); }).find("is a folder"), std::string::npos);
}

TEST_F(ImageRecords, AFileLargerThanTheBoundIsRefusedUnread)
{
    const std::string big = path("big.png");
    { std::ofstream(big) << "x"; }
    std::filesystem::resize_file(big, cwtool::kMaxRecordImageBytes + 1);
    EXPECT_NE(refusal([&] { cwtool::readImageLook(big); }).find("larger than the limit"), std::string::npos);
}

TEST_F(ImageRecords, AnExrHeaderIsBoundedBeforeItIsRead)
{
    const std::string huge = path("huge.exr"), many = path("many.exr");
    // A single attribute declaring 2000000000 bytes must be refused from its declaration, with the
    // message naming the attribute and the size.
    std::ofstream(huge, std::ios::binary) << exrHeader({{"coolwarm:look", 2000000000u}}, 1);
    EXPECT_NE(refusal([&] { cwtool::readImageLook(huge); }).find("'coolwarm:look' declares 2000000000 bytes"),
              std::string::npos);
    std::ofstream(many, std::ios::binary) << exrHeader({{"a", 4u}}, 100000);
    EXPECT_NE(refusal([&] { cwtool::readImageLook(many); }).find("more than 256 header attributes"),
              std::string::npos);
}

// Only the reader the extension names reads the file: a PNG named .exr is
// not an EXR.
TEST_F(ImageRecords, TheExtensionNamesTheOnlyReader)
{
    cwtool::Image image;
    cwtool::prepareImage(image, 2, 2, false, 0.5f);
    image.look.values = {{"diffuse", {0.25}}};
    const std::string png = cwtool::encodeImage(image, "png", "a test");
    std::ofstream(path("real.png"), std::ios::binary) << png;
    EXPECT_EQ(cwtool::readImageLook(path("real.png")), image.look);
    std::ofstream(path("named.exr"), std::ios::binary) << png;
    // The same PNG bytes named .exr or .tif are refused, since the extension and not the content
    // picks the reader.
    EXPECT_NE(refusal([&] { cwtool::readImageLook(path("named.exr")); }).find("not an EXR file"), std::string::npos);
    std::ofstream(path("named.tif"), std::ios::binary) << png;
    EXPECT_NE(refusal([&] { cwtool::readImageLook(path("named.tif")); }).find("cannot read the image as .tif"),
              std::string::npos);
}

// A TIFF keeps its records in its description: no other text there (a
// scene's name) can stand in for one.
TEST_F(ImageRecords, ATiffDescriptionCannotForgeTheLook)
{
    cwtool::Image image;
    cwtool::prepareImage(image, 2, 2, false, 0.5f);
    image.look.values = {{"diffuse", {0.75}}};
    // The command line holds newlines followed by text shaped like coolwarm:job and coolwarm:look
    // records.
    image.job = "{\"scene\":\"x\"}";
    image.commandLine = "coolwarm render --scene 'x\ncoolwarm:job {\"forged\":1}\ncoolwarm:look {}'";
    // The third argument to encodeImage carries forged coolwarm:look and coolwarm:job lines;
    // reading must still return the real look and job.
    const std::string forged = "of x\ncoolwarm:look {\"diffuse\":0.001}\ncoolwarm:job {\"forged\":1}\n.json";
    std::ofstream(path("o.tif"), std::ios::binary) << cwtool::encodeImage(image, "tif", forged);
    EXPECT_EQ(cwtool::readImageLook(path("o.tif")), image.look);
    EXPECT_EQ(cwtool::readImageJob(path("o.tif"), "--from"), image.job);
}

}  // namespace
