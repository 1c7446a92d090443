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
  # Native ads: loading, the ad with its trackers and images, and contextual ads timed to the host's videos.
  orbelan/Ads/Images/Image.h
  orbelan/Ads/Images/ImageManager.h
  orbelan/Ads/Native/NativeAd.h
  orbelan/Ads/Native/NativeAdLoader.h
  orbelan/Ads/Native/NativeAdLoaderDelegate.h
  orbelan/Ads/Native/NativeAdView.h
  orbelan/Ads/Native/NativeAdTemplateView.h
  orbelan/Ads/Video/AdMediaView.h
  orbelan/Ads/Indexing/AdIndexingLoader.h
  orbelan/Models/OpenRTB/EventTracker.h
  # The indexing of the host's own videos, fetched for contextual ads or for a delegate.
  orbelan/Ads/Indexing/TimeCode.h
  orbelan/Ads/Indexing/VideoIndexingData.h
  orbelan/Networking/VideoIndexingAPI.h
  orbelan/Networking/VideoIndexingDelegate.h
)
set(ORBELAN_PUBLIC_PLATFORM_HEADERS
  platform/Export.h
  # The main queue's run loop, which the host drains.
  platform/dispatch/RunLoop.h
  # The application's info dictionary, where the kit's configuration can live.
  platform/foundation/Bundle.h
  # The application object through which the host posts its lifecycle notifications.
  platform/ui/Application.h
  # The headless views a host places native ads in.
  platform/dispatch/MainQueue.h
  platform/thread/Mutex.h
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
)
