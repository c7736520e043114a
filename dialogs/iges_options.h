// IGES export settings passed across the library boundary: the options of one export type (kept
// as one INI section), the values of the IGES global section, and the host's list of export
// types together with its call-backs. Part of the public header (moravdialogs.h includes it).
#pragma once

#ifndef MD_API
#if defined(MORAVDIALOGS_BUILD)
#define MD_API __attribute__((visibility("default")))
#else
#define MD_API
#endif
#endif

// Fixed underlying type: a setter receives any int a file or host hands it, then clamps.
enum IGES_VERSION : int { IGES_VERSION_5_2 = 1, IGES_VERSION_5_3 = 2 };
enum EOL : int { EOL_CRLF = 1, EOL_CR = 2, EOL_LF = 3 };
enum POINT_OBJECTS : int { POINT_OBJECTS_106 = 106, POINT_OBJECTS_116 = 116 };
enum MAX_DEGREE : int { MAX_DEGREE_NO_LIMIT = 0 };  // else the degree, 1..5
enum SURFACES : int { SURFACES_128 = 128, SURFACES_143 = 143, SURFACES_144 = 144 };
enum POLY_SURFACES : int { POLY_SURFACES_NONE = 0, POLY_SURFACES_402 = 402 };
enum SOLIDS : int { SOLIDS_SEPARATE_SURFACES = 0, SOLIDS_184 = 184, SOLIDS_186 = 186, SOLIDS_402 = 402 };
enum MESHES : int { MESHES_SKIP = 0, MESHES_106_12 = 12, MESHES_106_13 = 13 };

class MD_API CIgesOptions {
public:
    CIgesOptions();
    CIgesOptions(const CIgesOptions& other);  // deep copy of the name
    virtual ~CIgesOptions();
    CIgesOptions& operator=(const CIgesOptions& other);

    // 1 on success (also when text is the stored name itself or null), 0 when out of memory.
    int setName(const char* text);
    const char* Name() const { return name; }

    void setIgesVersion(IGES_VERSION v);
    void setEol(EOL v);
    void setScale(double v);
    void setHideDependentObjects(int v);
    void setDoublesUseE(int v);
    void setPointObjects(POINT_OBJECTS v);
    void setCurveMaxDegree(MAX_DEGREE v);
    void setCompositeCurvesAsSingleBsplines(int v);
    void setSimplifyCurves(int v);
    void setFitRationalCurves(int v);
    void setClampCurveEndKnots(int v);
    void setUseParentLabelOnCurves(int v);
    void setForceBezierKnotsOnCurves(int v);
    void setFlagDependentCurvesAs03(int v);
    void setSurfaces(SURFACES v);
    void setPolySurfaces(POLY_SURFACES v);
    void setMaxSurfaceDegree(MAX_DEGREE v);
    void setSolids(SOLIDS v);
    void setMeshes(MESHES v);
    void setSimplifySurfaces(int v);
    void setFitRationalSurfaces(int v);
    void setClampSurfaceEndKnots(int v);
    void setUseParentLabelOnSurfaces(int v);
    void setForceBezierKnotsOnSurfaces(int v);
    void setFlagDependentSurfacesAs03(int v);

    IGES_VERSION IgesVersion() const { return static_cast<IGES_VERSION>(igesVersion); }
    EOL Eol() const { return static_cast<EOL>(eol); }
    double Scale() const { return scale > 0.0 ? scale : 1.0; }
    int HideDependentObjects() const { return hideDependentObjects; }
    int DoublesUseE() const { return doublesUseE; }
    POINT_OBJECTS PointObjects() const { return static_cast<POINT_OBJECTS>(pointObjects); }
    MAX_DEGREE CurveMaxDegree() const { return static_cast<MAX_DEGREE>(curveMaxDegree); }
    int CompositeCurvesAsSingleBsplines() const { return compositeCurvesAsSingleBsplines != 0; }
    int SimplifyCurves() const { return simplifyCurves != 0; }
    int FitRationalCurves() const { return fitRationalCurves != 0; }
    int ClampCurveEndKnots() const { return clampCurveEndKnots != 0; }
    int UseParentLabelOnCurves() const { return useParentLabelOnCurves != 0; }
    int ForceBezierKnotsOnCurves() const { return forceBezierKnotsOnCurves != 0; }
    int FlagDependentCurvesAs03() const { return flagDependentCurvesAs03 != 0; }
    SURFACES Surfaces() const { return static_cast<SURFACES>(surfaces); }
    POLY_SURFACES PolySurfaces() const { return static_cast<POLY_SURFACES>(polySurfaces); }
    MAX_DEGREE MaxSurfaceDegree() const { return static_cast<MAX_DEGREE>(maxSurfaceDegree); }
    SOLIDS Solids() const { return static_cast<SOLIDS>(solids); }
    MESHES Meshes() const { return static_cast<MESHES>(meshes); }
    int SimplifySurfaces() const { return simplifySurfaces != 0; }
    int FitRationalSurfaces() const { return fitRationalSurfaces != 0; }
    int ClampSurfaceEndKnots() const { return clampSurfaceEndKnots != 0; }
    int UseParentLabelOnSurfaces() const { return useParentLabelOnSurfaces != 0; }
    int ForceBezierKnotsOnSurfaces() const { return forceBezierKnotsOnSurfaces != 0; }
    int FlagDependentSurfacesAs03() const { return flagDependentSurfacesAs03 != 0; }
    const char* EolString() const;

    // 1 when read; 0 (nothing changed) for a missing section or file name or a section name
    // that does not begin with "iges_".
    int ReadFromIni(const char* section, const char* iniFileName);
    // 1 when every key was written, 0 at the first refused write.
    int WriteToIni(const char* section, const char* iniFileName);

private:
    char* name;
    int igesVersion;
    int eol;
    double scale;
    int hideDependentObjects;
    int doublesUseE;
    int pointObjects;
    int curveMaxDegree;
    int compositeCurvesAsSingleBsplines;
    int simplifyCurves;
    int fitRationalCurves;
    int clampCurveEndKnots;
    int useParentLabelOnCurves;
    int forceBezierKnotsOnCurves;
    int flagDependentCurvesAs03;
    int surfaces;
    int polySurfaces;
    int maxSurfaceDegree;
    int solids;
    int meshes;
    int simplifySurfaces;
    int fitRationalSurfaces;
    int clampSurfaceEndKnots;
    int useParentLabelOnSurfaces;
    int forceBezierKnotsOnSurfaces;
    int flagDependentSurfacesAs03;
};

class MD_API CIgesHeader {
public:
    CIgesHeader();
    CIgesHeader(char* author, char* organization, char* senderID, char* receiverID,
                double tolerance, int units, int notesInStartSection, int renderColorAsIgesColor);
    CIgesHeader(const CIgesHeader& other);  // deep copy, section included
    ~CIgesHeader();                          // releases the section copy
    // Copies everything but the section: the target keeps its own.
    CIgesHeader& operator=(const CIgesHeader& other);

    void setAuthor(const char* text);  // at most 99 characters, always terminated
    void setOrganization(const char* text);
    void setSenderID(const char* text);
    void setReceiverID(const char* text);
    void setTolerance(double v) { tolerance = v; }
    void setUnits(int v) { units = v; }
    void setNotesInStartSection(int v) { notesInStartSection = v; }
    void setRenderColorAsIgesColor(int v) { renderColorAsIgesColor = v; }
    // A null or empty text leaves no section.
    void setSection(const char* text);

    const char* getAuthor() const { return author; }
    const char* getOrganization() const { return organization; }
    const char* getSenderID() const { return senderID; }
    const char* getReceiverID() const { return receiverID; }
    double getTolerance() const { return tolerance; }
    int getUnits() const { return units; }
    int getNotesInStartSection() const { return notesInStartSection; }
    int getRenderColorAsIgesColor() const { return renderColorAsIgesColor; }
    const char* getSection() const { return section; }

private:
    char author[100];
    char organization[100];
    char senderID[100];
    char receiverID[100];
    double tolerance;
    int units;
    int notesInStartSection;
    int renderColorAsIgesColor;
    char* section;
};

typedef struct tagIGES_UNIT_STYLES {
    const char* name;  // shown text
    int unitCode;      // value stored in CIgesHeader units
} IGES_UNIT_STYLES;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class MD_API CIgesDlgControl {
public:
    CIgesDlgControl();
    CIgesDlgControl(char* currentName, tagIGES_UNIT_STYLES* unitStyles, int unitStyleCount,
                    char* iniFileName, CIgesHeader* header);
    CIgesDlgControl(const CIgesDlgControl& other) = default;
    ~CIgesDlgControl();  // not virtual: the slot table starts with displayHelp
    CIgesDlgControl& operator=(const CIgesDlgControl& other);

    virtual void displayHelp(unsigned long context);  // "Help not installed"
    virtual int addName(const char* section);         // 0
    virtual int deleteName(const char* shownName);    // 0: nothing is removed

    void setNames(char**& names, int count);
    void setCurrentName(char* text) { currentName = text; }
    void setUnitStyles(tagIGES_UNIT_STYLES* styles, int count);
    void setDefUnitStyle(int v) { defUnitStyle = v; }
    void setIniFileName(char* text) { iniFileName = text; }

    char** getNames() const { return names; }
    char** getNames(int& count) const;
    int getNameCount() const { return nameCount; }
    char* getCurrentName() const { return currentName; }
    tagIGES_UNIT_STYLES* getUnitStyles() const { return unitStyles; }
    tagIGES_UNIT_STYLES* getUnitStyles(int& count) const;
    int getDefUnitStyle() const { return defUnitStyle; }
    char* getIniFileName() const { return iniFileName; }
    int isInitialised() const { return initialised; }

private:
    char** names;
    int nameCount;
    int initialised;
    char* currentName;
    tagIGES_UNIT_STYLES* unitStyles;
    int unitStyleCount;
    int defUnitStyle;
    char* iniFileName;
};
#pragma GCC diagnostic pop

// The IGES export dialogs. mode: at least 9 bytes, in and out; control and header required.
MD_API int mdIgesDlg(char* mode, CIgesDlgControl* control, CIgesHeader* header);
