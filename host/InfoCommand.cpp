/*
 * Implements the "info" command, which loads a VST3 bundle and queries its factory and one created
 * instance through the raw VST3 interfaces. It prints everything as a single JSON object on
 * stdout. runInfo drives the sequence: locate the bundle, open its module, describe the factory
 * and its classes, create an instance and describe its component, parameters, units and program
 * lists, then close the module and print. Each describe helper builds a juce::var with the
 * JsonObject builder. A query the plug-in refuses leaves a null, a false or a skipped entry in the
 * report instead of failing the command.
 */
#include "InfoCommand.h"

#include "PluginBundle.h"
#include "PluginLoader.h"
#include "Vst3Instance.h"
#include "Vst3Text.h"

#include <iostream>

using namespace Steinberg;

namespace
{
    //==============================================================================
    // A small builder, so that each part of the report reads as its fields.
    struct JsonObject
    {
        // The builder holds a reference-counted DynamicObject, and converting it to var shares
        // that same object rather than copying its fields.
        JsonObject() : object (new juce::DynamicObject()) {}

        JsonObject& set (const juce::Identifier& name, const juce::var& value)
        {
            object->setProperty (name, value);
            return *this;
        }

        operator juce::var() const { return juce::var (object.get()); }

        juce::DynamicObject::Ptr object;
    };

    juce::var toJsonArray (const juce::StringArray& strings)
    {
        juce::Array<juce::var> array;

        for (auto& s : strings)
            array.add (s);

        return array;
    }

    juce::StringArray splitSubCategories (const juce::String& subCategories)
    {
        // Sub-categories arrive as one "|"-separated string; empty pieces, such as those from
        // "Fx||Delay" or a trailing bar, are dropped.
        auto list = juce::StringArray::fromTokens (subCategories, "|", {});
        list.removeEmptyStrings();
        return list;
    }

    //==============================================================================
    juce::var describeFactory (IPluginFactory& factory)
    {
        PFactoryInfo info {};

        // A factory that gives no info appears as JSON null rather than failing the command.
        if (factory.getFactoryInfo (&info) != kResultOk)
            return {};

        return JsonObject()
            .set ("vendor", Vst3Text::fromAscii (info.vendor))
            .set ("url", Vst3Text::fromAscii (info.url))
            .set ("email", Vst3Text::fromAscii (info.email))
            .set ("flags", (int) info.flags);
    }

    JsonObject describeClassId (const TUID classId)
    {
        return JsonObject()
            .set ("classId", Vst3Text::classIdBytes (classId))
            .set ("classIdWords", toJsonArray (Vst3Text::classIdWords (classId)));
    }

    // The richest class information the factory offers: UTF-16 (IPluginFactory3),
    // else the extended 8-bit form (IPluginFactory2), else the basic one.
    juce::var describeClass (IPluginFactory& factory, int32 index)
    {
        // FUnknownPtr asks the factory for the newer interface through queryInterface and holds
        // null when the factory lacks it, which decides whether this branch runs.
        if (FUnknownPtr<IPluginFactory3> factory3 (&factory); factory3 != nullptr)
        {
            PClassInfoW info {};

            // If the richer call fails for this index, control falls through to the next older
            // form instead of giving up.
            if (factory3->getClassInfoUnicode (index, &info) == kResultOk)
                return describeClassId (info.cid)
                    .set ("index", (int) index)
                    .set ("category", Vst3Text::fromAscii (info.category))
                    .set ("name", Vst3Text::fromUtf16 (info.name))
                    .set ("cardinality", (int) info.cardinality)
                    .set ("classFlags", (juce::int64) info.classFlags)
                    .set ("subCategories", toJsonArray (splitSubCategories (Vst3Text::fromAscii (info.subCategories))))
                    .set ("vendor", Vst3Text::fromUtf16 (info.vendor))
                    .set ("version", Vst3Text::fromUtf16 (info.version))
                    .set ("sdkVersion", Vst3Text::fromUtf16 (info.sdkVersion));
        }

        if (FUnknownPtr<IPluginFactory2> factory2 (&factory); factory2 != nullptr)
        {
            PClassInfo2 info {};

            if (factory2->getClassInfo2 (index, &info) == kResultOk)
                return describeClassId (info.cid)
                    .set ("index", (int) index)
                    .set ("category", Vst3Text::fromAscii (info.category))
                    .set ("name", Vst3Text::fromAscii (info.name))
                    .set ("cardinality", (int) info.cardinality)
                    .set ("classFlags", (juce::int64) info.classFlags)
                    .set ("subCategories", toJsonArray (splitSubCategories (Vst3Text::fromAscii (info.subCategories))))
                    .set ("vendor", Vst3Text::fromAscii (info.vendor))
                    .set ("version", Vst3Text::fromAscii (info.version))
                    .set ("sdkVersion", Vst3Text::fromAscii (info.sdkVersion));
        }

        PClassInfo info {};

        // The basic form carries no sub-categories, vendor, version or class flags, so those
        // fields are absent from such an entry.
        if (factory.getClassInfo (index, &info) == kResultOk)
            return describeClassId (info.cid)
                .set ("index", (int) index)
                .set ("category", Vst3Text::fromAscii (info.category))
                .set ("name", Vst3Text::fromAscii (info.name))
                .set ("cardinality", (int) info.cardinality);

        // Even a class that no form can describe keeps an entry with its index, so the array stays
        // aligned with the factory's class numbering.
        return JsonObject().set ("index", (int) index);
    }

    juce::var describeClasses (IPluginFactory& factory)
    {
        juce::Array<juce::var> classes;

        for (int32 i = 0; i < factory.countClasses(); ++i)
            classes.add (describeClass (factory, i));

        return classes;
    }

    //==============================================================================
    juce::var describeBuses (Vst::IComponent& component, Vst::MediaType mediaType, Vst::BusDirection direction)
    {
        juce::Array<juce::var> buses;

        for (int32 i = 0; i < component.getBusCount (mediaType, direction); ++i)
        {
            Vst::BusInfo info {};

            // A bus the plug-in will not describe is skipped, and "index" keeps the plug-in's own
            // numbering, so any gap stays visible.
            if (component.getBusInfo (mediaType, direction, i, info) != kResultOk)
                continue;

            // Every bus type other than main is reported as "aux", and "defaultActive" is the
            // kDefaultActive bit taken out of the flags, which are also given whole.
            buses.add (JsonObject()
                           .set ("index", (int) i)
                           .set ("direction", direction == Vst::kInput ? "input" : "output")
                           .set ("name", Vst3Text::fromUtf16 (info.name))
                           .set ("channelCount", (int) info.channelCount)
                           .set ("busType", info.busType == Vst::kMain ? "main" : "aux")
                           .set ("defaultActive", (info.flags & Vst::BusInfo::kDefaultActive) != 0)
                           .set ("flags", (juce::int64) info.flags));
        }

        return buses;
    }

    juce::var describeBusesByDirection (Vst::IComponent& component, Vst::MediaType mediaType)
    {
        // Audio and event buses share this shape: an object holding an "inputs" array and an
        // "outputs" array.
        return JsonObject()
            .set ("inputs", describeBuses (component, mediaType, Vst::kInput))
            .set ("outputs", describeBuses (component, mediaType, Vst::kOutput));
    }

    juce::var describeProcessContextRequirements (Vst::IComponent& component)
    {
        // The value is null when the component does not offer IProcessContextRequirements;
        // otherwise it is the raw bit mask, widened to 64 bits.
        if (FUnknownPtr<Vst::IProcessContextRequirements> requirements (&component); requirements != nullptr)
            return (juce::int64) requirements->getProcessContextRequirements();

        return {};
    }

    juce::var describeComponent (const Vst3Instance& instance)
    {
        auto& component = instance.getComponent();
        auto& processor = instance.getAudioProcessor();

        TUID controllerClassId {};
        juce::var controller;

        // A component that names no controller class gets "controller": null.
        if (component.getControllerClassId (controllerClassId) == kResultOk)
            controller = describeClassId (controllerClassId);

        // Each sample size is asked separately, and only kResultTrue counts as supported, so any
        // other answer shows as false.
        return describeClassId (instance.getComponentClassId())
            .set ("controller", controller)
            .set ("audioBuses", describeBusesByDirection (component, Vst::kAudio))
            .set ("eventBuses", describeBusesByDirection (component, Vst::kEvent))
            .set ("sampleSizes", JsonObject()
                                     .set ("32", processor.canProcessSampleSize (Vst::kSample32) == kResultTrue)
                                     .set ("64", processor.canProcessSampleSize (Vst::kSample64) == kResultTrue))
            .set ("latencySamples", (juce::int64) processor.getLatencySamples())
            .set ("tailSamples", (juce::int64) processor.getTailSamples())
            .set ("processContextRequirements", describeProcessContextRequirements (component));
    }

    //==============================================================================
    juce::var describeParameters (Vst::IEditController& controller)
    {
        juce::Array<juce::var> parameters;

        // Parameters are read from the edit controller by index; an index the controller refuses
        // is skipped, leaving a gap in "index".
        for (int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            if (controller.getParameterInfo (i, info) != kResultOk)
                continue;

            Vst::String128 defaultText {};
            juce::var defaultTextValue;

            // The default text is what the controller itself shows for the default normalised
            // value, and it stays null if the controller will not format it.
            if (controller.getParamStringByValue (info.id, info.defaultNormalizedValue, defaultText) == kResultOk)
                defaultTextValue = Vst3Text::fromUtf16 (defaultText);

            parameters.add (JsonObject()
                                .set ("index", (int) i)
                                .set ("id", (juce::int64) info.id)
                                .set ("title", Vst3Text::fromUtf16 (info.title))
                                .set ("shortTitle", Vst3Text::fromUtf16 (info.shortTitle))
                                .set ("units", Vst3Text::fromUtf16 (info.units))
                                .set ("stepCount", (int) info.stepCount)
                                .set ("defaultNormalized", info.defaultNormalizedValue)
                                .set ("defaultText", defaultTextValue)
                                .set ("flags", (juce::int64) info.flags)
                                .set ("unitId", (int) info.unitId));
        }

        return parameters;
    }

    juce::var describeUnits (Vst::IUnitInfo* unitInfo)
    {
        juce::Array<juce::var> units;

        // A null unitInfo gives an empty array rather than null, so the field always holds an
        // array.
        if (unitInfo == nullptr)
            return units;

        for (int32 i = 0; i < unitInfo->getUnitCount(); ++i)
        {
            Vst::UnitInfo info {};

            if (unitInfo->getUnitInfo (i, info) == kResultOk)
                units.add (JsonObject()
                               .set ("id", (int) info.id)
                               .set ("parentUnitId", (int) info.parentUnitId)
                               .set ("name", Vst3Text::fromUtf16 (info.name))
                               .set ("programListId", (int) info.programListId));
        }

        return units;
    }

    juce::var describeProgramLists (Vst::IUnitInfo* unitInfo)
    {
        juce::Array<juce::var> lists;

        if (unitInfo == nullptr)
            return lists;

        for (int32 i = 0; i < unitInfo->getProgramListCount(); ++i)
        {
            Vst::ProgramListInfo info {};

            if (unitInfo->getProgramListInfo (i, info) != kResultOk)
                continue;

            juce::Array<juce::var> programs;

            // Program names are fetched by list ID and position; a name the plug-in refuses
            // becomes null while its index is kept.
            for (int32 p = 0; p < info.programCount; ++p)
            {
                Vst::String128 name {};
                juce::var nameValue;

                if (unitInfo->getProgramName (info.id, p, name) == kResultOk)
                    nameValue = Vst3Text::fromUtf16 (name);

                programs.add (JsonObject().set ("index", (int) p).set ("name", nameValue));
            }

            lists.add (JsonObject()
                           .set ("id", (int) info.id)
                           .set ("name", Vst3Text::fromUtf16 (info.name))
                           .set ("programs", programs));
        }

        return lists;
    }

    //==============================================================================
    juce::Result runInfo (const HostCommandLine& commandLine)
    {
        PluginBundle bundle;

        // The path comes from PluginLoader::getPluginPath, and a bundle that cannot be located
        // ends the command with locate's own error.
        if (auto located = PluginBundle::locate (PluginLoader::getPluginPath (commandLine), bundle); located.failed())
            return located;

        Vst3Module module;

        if (auto opened = module.open (bundle.getModuleFile()); opened.failed())
            return opened;

        // The factory and its class table are read before any instance exists.
        auto& factory = *module.getFactory();

        // report stays a JsonObject rather than a var, so the component fields can be added to the
        // same object once the instance exists.
        auto report = JsonObject()
                          .set ("bundle", bundle.getBundle().getFullPathName())
                          .set ("module", bundle.getModuleFile().getFullPathName())
                          .set ("factory", describeFactory (factory))
                          .set ("classes", describeClasses (factory));

        {
            // The inner block ends the instance's lifetime before module.close(), so the plug-in
            // object is released while its module is still loaded.
            std::unique_ptr<Vst3Instance> instance;

            if (auto created = Vst3Instance::create (module, instance); created.failed())
                return created;

            // The controller and the unit info belong to this instance, so they are read inside
            // the block while it is alive.
            report.set ("component", describeComponent (*instance))
                .set ("parameters", describeParameters (instance->getController()))
                .set ("units", describeUnits (instance->getUnitInfo()))
                .set ("programLists", describeProgramLists (instance->getUnitInfo()));
        }

        module.close();

        // Every earlier failure returns before this point, so stdout carries either one complete
        // JSON report or nothing at all.
        std::cout << juce::JSON::toString (report).toStdString() << std::endl;
        return juce::Result::ok();
    }
}

//==============================================================================
HostCommand makeInfoCommand()
{
    // "--plugin" is not marked required, so the usage shows it in brackets.
    return { { "info" },
             "print what a VST3 host sees of the plug-in, as JSON",
             { { "--plugin", HostOption::Kind::value, "BUNDLE" } },
             runInfo };
}
