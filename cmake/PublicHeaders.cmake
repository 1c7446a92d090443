# The headers a host program includes: the kit's public surface. Each is installed under
# include/OrbelanUniversalSDK with its path below src/ (kit) or the source root (platform), and
# includes only headers of this list. Everything else under src/ and platform/ is internal.
# What these headers declare out of line carries ORBELAN_EXPORT.
set(ORBELAN_PUBLIC_KIT_HEADERS
  # The entry: starting the kit, its analytics and ad network, and loading ads.
  orbelan/Orbelan.h
  # The host's own codable types as event properties and traits.
  orbelan/Analytics/Events/EncodedPayload.h
  # The same entry for C and other languages.
  orbelan.h
  # Errors and results that completions deliver.
  orbelan/Core/APIError.h
  orbelan/Core/AnyError.h
  orbelan/Core/OrbelanSDKError.h
  orbelan/Core/Result.h
  # The JSON value that carries an ad request's context, and its key paths.
  orbelan/Core/JSON.h
  orbelan/Core/KeyPath.h
  orbelan/Core/PlatformNumber.h
  orbelan/Core/PlatformValue.h
  # The kit's version, environments and endpoints.
  orbelan/Core/SDKVersion.h
  orbelan/Environment.h
  # The publisher's container configuration, ad requests and what an auction answers with.
  orbelan/Models/AdNetwork/Capping.h
  orbelan/Models/AdNetwork/Container.h
  orbelan/Models/AdNetwork/DemandSidePlatform.h
  orbelan/Models/AdNetwork/Inventory.h
  orbelan/Models/AdNetwork/Metadata.h
  orbelan/Networking/Ad.h
  orbelan/Networking/AdRequest.h
  orbelan/Networking/AdTrackerType.h
  # What an ad slot asks for: its format, its size and, for native ads, its assets.
  orbelan/Ads/AdSize.h
  orbelan/Ads/AdType.h
  # The ad views and loaders: the banner, the two full-screen formats and the video ad loader.
  orbelan/Ads/Banner/AdView.h
  orbelan/Ads/Banner/AdViewDelegate.h
  orbelan/Ads/FullScreen/InterstitialAd.h
  orbelan/Ads/FullScreen/InterstitialAdDelegate.h
  orbelan/Ads/FullScreen/MobileFirstViewAd.h
  orbelan/Ads/FullScreen/MobileFirstViewAdDelegate.h
  orbelan/Ads/Video/VideoAdLoader.h
  orbelan/Ads/Video/VideoAdLoaderDelegate.h
  orbelan/Models/OpenRTB/Asset.h
  orbelan/Models/OpenRTB/AssetData.h
  orbelan/Models/OpenRTB/AssetImage.h
  orbelan/Models/OpenRTB/AssetTitle.h
  orbelan/Models/OpenRTB/AssetVideo.h
  orbelan/Models/OpenRTB/Link.h
  orbelan/Models/OpenRTB/Bid.h
  orbelan/Models/OpenRTB/BidCacheInfo.h
  orbelan/Models/OpenRTB/BidResponse.h
  orbelan/Models/OpenRTB/Cache.h
  orbelan/Models/OpenRTB/Meta.h
  orbelan/Models/OpenRTB/NoBidReasonCode.h
  orbelan/Models/OpenRTB/OpenRTBEnums.h
  orbelan/Models/OpenRTB/PreBid.h
  orbelan/Models/OpenRTB/SeatBid.h
  orbelan/Models/OpenRTB/StoreRequest.h
  orbelan/Models/OpenRTB/Target.h
  # Native ads: loading, the markup a bidder answers with, the ad with its trackers and images, and contextual ads
  # timed to the host's videos.
  orbelan/Ads/Images/Image.h
  orbelan/Ads/Native/NativeAd.h
  orbelan/Ads/Native/NativeAdLoader.h
  orbelan/Ads/Native/NativeAdLoaderDelegate.h
  orbelan/Ads/Native/NativeAdView.h
  orbelan/Ads/Native/NativeAdTemplateView.h
  orbelan/Ads/Video/AdMediaView.h
  orbelan/Ads/Video/PlayBackView.h
  orbelan/Ads/Indexing/AdIndexingLoader.h
  orbelan/Models/OpenRTB/EventTracker.h
  orbelan/Models/OpenRTB/NativeAdResponse.h
  # The indexing of the host's own videos, fetched for contextual ads or for a delegate.
  orbelan/Ads/Indexing/TimeCode.h
  orbelan/Ads/Indexing/VideoIndexingData.h
  orbelan/Networking/VideoIndexingAPI.h
  orbelan/Networking/VideoIndexingDelegate.h
  # Steering the kit's console lines and its system-log entries.
  orbelan/Diagnostics.h
  # The entry's event calls with the host's own encodable types.
  orbelan/OrbelanEncodable.h
  # The analytics engine's plugin model, so that a host can add plugins and log targets of its own: the
  # engine, its plugin kinds, timeline and settings, its events, its logging and its error.
  orbelan/Analytics/Analytics.h
  orbelan/Analytics/AnalyticsError.h
  orbelan/Analytics/Configuration.h
  orbelan/Analytics/Events/AliasEvent.h
  orbelan/Analytics/Events/DestinationMetadata.h
  orbelan/Analytics/Events/EventProperties.h
  orbelan/Analytics/Events/GroupEvent.h
  orbelan/Analytics/Events/IdentifyEvent.h
  orbelan/Analytics/Events/RawEvent.h
  orbelan/Analytics/Events/ScreenEvent.h
  orbelan/Analytics/Events/TrackEvent.h
  orbelan/Analytics/Logging/LogFilterKind.h
  orbelan/Analytics/Logging/LogMessage.h
  orbelan/Analytics/Logging/LogTarget.h
  orbelan/Analytics/Logging/LoggingType.h
  orbelan/Analytics/Logging/MetricType.h
  orbelan/Analytics/Logging/OrbelanLog.h
  orbelan/Analytics/Mediator.h
  orbelan/Analytics/Plugins/DestinationPlugin.h
  orbelan/Analytics/Plugins/EventPlugin.h
  orbelan/Analytics/Plugins/Plugin.h
  orbelan/Analytics/Plugins/PluginType.h
  orbelan/Analytics/System.h
  orbelan/Analytics/Timeline.h
  orbelan/Analytics/UserInfo.h
  orbelan/Settings.h
  # Reading VAST and VMAP documents and firing their trackers: the client, its options, the document model,
  # the trackers with their delegates, and their errors.
  orbelan/Models/VAST/IconClicks.h
  orbelan/Models/VAST/VMAPAdBreak.h
  orbelan/Models/VAST/VMAPAdSource.h
  orbelan/Models/VAST/VMAPErrorCodes.h
  orbelan/Models/VAST/VMAPExtension.h
  orbelan/Models/VAST/VMAPModel.h
  orbelan/Models/VAST/VMAPTrackingEvent.h
  orbelan/Models/VAST/VastAd.h
  orbelan/Models/VAST/VastAdCategory.h
  orbelan/Models/VAST/VastAdParameters.h
  orbelan/Models/VAST/VastAdSystem.h
  orbelan/Models/VAST/VastAdVerificationParameters.h
  orbelan/Models/VAST/VastAttributes.h
  orbelan/Models/VAST/VastCompanionAds.h
  orbelan/Models/VAST/VastCompanionClickTracking.h
  orbelan/Models/VAST/VastCompanionCreative.h
  orbelan/Models/VAST/VastCreative.h
  orbelan/Models/VAST/VastCreativeExtension.h
  orbelan/Models/VAST/VastCreativeParameter.h
  orbelan/Models/VAST/VastEquality.h
  orbelan/Models/VAST/VastErrorCodes.h
  orbelan/Models/VAST/VastExtension.h
  orbelan/Models/VAST/VastIcon.h
  orbelan/Models/VAST/VastIconClickTracking.h
  orbelan/Models/VAST/VastImpression.h
  orbelan/Models/VAST/VastInteractiveCreativeFile.h
  orbelan/Models/VAST/VastLinearCreative.h
  orbelan/Models/VAST/VastMediaFile.h
  orbelan/Models/VAST/VastMediaFiles.h
  orbelan/Models/VAST/VastModel.h
  orbelan/Models/VAST/VastNonLinear.h
  orbelan/Models/VAST/VastNonLinearAdsCreative.h
  orbelan/Models/VAST/VastPricing.h
  orbelan/Models/VAST/VastResource.h
  orbelan/Models/VAST/VastStaticResource.h
  orbelan/Models/VAST/VastSurvey.h
  orbelan/Models/VAST/VastTrackingEvent.h
  orbelan/Models/VAST/VastUniversalAdId.h
  orbelan/Models/VAST/VastVerification.h
  orbelan/Models/VAST/VastVideoClick.h
  orbelan/Models/VAST/VastViewableImpression.h
  orbelan/Models/VAST/VastWrapper.h
  orbelan/VAST/TrackerModel.h
  orbelan/VAST/TrackingCreative.h
  orbelan/VAST/TrackingError.h
  orbelan/VAST/TrackingStatus.h
  orbelan/VAST/ParseErrorDetails.h
  orbelan/VAST/VMAPError.h
  orbelan/VAST/VastClient.h
  orbelan/VAST/VastClientOptions.h
  orbelan/VAST/VastError.h
  orbelan/VAST/VastTracker.h
  orbelan/VAST/VastTrackerDelegate.h
  orbelan/VAST/VastTrackerNonLinear.h
  # What the engine's headers are built on.
  orbelan/Core/InternalLog.h
  orbelan/Core/LogFilterKind.h
  orbelan/Core/Store.h
)
set(ORBELAN_PUBLIC_PLATFORM_HEADERS
  platform/Export.h
  # Included first by every C++ header: an older standard than C++20 stops there with one error.
  platform/LanguageStandard.h
  # The main queue's run loop, which the host drains.
  platform/dispatch/RunLoop.h
  # The application's info dictionary, where the kit's configuration can live.
  platform/foundation/Bundle.h
  # The application object through which the host posts its lifecycle notifications and opens ads' links.
  platform/ui/Application.h
  # The screen's size, which the ad views fit themselves to.
  platform/device/Screen.h
  # Views and view controllers, to place an ad view in a layout and present full-screen ads over, and the
  # headless views a host places native ads in.
  platform/dispatch/MainQueue.h
  platform/ui/Color.h
  platform/ui/Font.h
  platform/ui/Geometry.h
  platform/ui/Image.h
  platform/ui/ImageView.h
  platform/ui/Label.h
  platform/ui/Layer.h
  platform/ui/LayoutConstraint.h
  platform/ui/PropertyAnimation.h
  platform/ui/View.h
  platform/ui/ViewController.h
  # The controls the ad views hand a host to style and tap: the banner's close button and spinner, the video
  # strip's buttons, and the tap recognisers through which a host's taps reach a view.
  platform/ui/ActivityIndicatorView.h
  platform/ui/Button.h
  platform/ui/Control.h
  platform/ui/TapGestureRecognizer.h
  # The headless player behind the ad media view, through which a host drives playback: its items, the
  # layer that shows it and the audio session's volume.
  platform/media/AudioSession.h
  platform/media/Player.h
  platform/media/PlayerItem.h
  platform/media/PlayerLayer.h
  # The web view that holds an ad's page, through which a host hands on what the page does.
  platform/ui/ScrollView.h
  platform/web/NavigationAction.h
  platform/web/ScriptMessage.h
  platform/web/UserContentController.h
  platform/web/WebView.h
  platform/web/WebViewConfiguration.h
  # Values that the public kit headers are made of.
  platform/Expected.h
  platform/FunctionRef.h
  platform/json/Coding.h
  platform/json/Decimal.h
  platform/json/JsonReader.h
  platform/json/JsonValue.h
  platform/json/JsonWriter.h
  platform/net/HTTPHeaderFields.h
  platform/net/HTTPURLResponse.h
  platform/net/URL.h
  platform/system/TextEncoding.h
  # What the engine's and the VAST headers are built on.
  platform/dispatch/DispatchQueue.h
  platform/foundation/DomainError.h
  platform/json/OrderedEncoder.h
  platform/net/URLCoding.h
  platform/text/Normalization.h
  platform/thread/Mutex.h
  platform/time/Clock.h
  platform/time/ISO8601DateFormatter.h
  platform/xml/XMLParser.h
)
