-- Tarnwick's tables. Every user-owned row leads back to auth.users with ON DELETE CASCADE,
-- so deleting an account removes everything that belonged to it.

create table public.categories (
    slug text primary key,
    label text not null
);

insert into public.categories (slug, label) values
    ('general', 'General'),
    ('computer_science', 'Computer Science'),
    ('mathematics', 'Mathematics'),
    ('business_finance', 'Business & Finance'),
    ('languages', 'Languages'),
    ('science', 'Science'),
    ('arts_design', 'Arts & Design'),
    ('health_fitness', 'Health & Fitness'),
    ('personal_development', 'Personal Development')
on conflict (slug) do nothing;

create table public.users (
    id uuid primary key default auth.uid() references auth.users (id) on delete cascade,
    email text not null,
    name text default '',
    country text,
    last_sync_at timestamptz,
    last_sync_device text,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table public.topics (
    id bigint generated always as identity primary key,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    name text not null,
    description text not null default '',
    color text not null default '#1A73E8',
    category text references public.categories (slug) on update cascade on delete set null,
    is_public boolean not null default false,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index topics_user_id_idx on public.topics (user_id);
create index topics_public_idx on public.topics (id) where is_public;

create table public.roadmap_items (
    id bigint generated always as identity primary key,
    topic_id bigint not null references public.topics (id) on delete cascade,
    title text not null,
    body text not null default '',
    item_order integer not null default 0,
    estimated_minutes integer not null default 30,
    is_done boolean not null default false,
    ease_factor real,
    interval_days integer,
    next_review_date date,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
create index roadmap_items_topic_id_idx on public.roadmap_items (topic_id, item_order, id);

-- Times of day are kept as the "HH:MM" text the application reads and writes.
create table public.daily_schedules (
    id bigint generated always as identity primary key,
    topic_id bigint not null unique references public.topics (id) on delete cascade,
    minutes_per_day integer not null default 30 check (minutes_per_day >= 0),
    notify_time text not null default '09:00'
        check (notify_time ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table public.reminder_settings (
    id bigint generated always as identity primary key,
    user_id uuid not null unique default auth.uid() references auth.users (id) on delete cascade,
    enabled boolean not null default false,
    start_time text not null default '09:00'
        check (start_time ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'),
    end_time text not null default '21:00'
        check (end_time ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'),
    count integer not null default 2 check (count >= 0),
    days_of_week integer not null default 127 check (days_of_week between 0 and 127),
    start_date date,
    end_date date,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table public.progress (
    id bigint generated always as identity primary key,
    item_id bigint not null references public.roadmap_items (id) on delete cascade,
    date_read timestamptz not null default now(),
    created_at timestamptz not null default now()
);
create index progress_item_id_idx on public.progress (item_id);

create table public.comprehension_tasks (
    id bigint generated always as identity primary key,
    item_id bigint not null references public.roadmap_items (id) on delete cascade,
    body text not null,
    task_type text not null default 'comprehension'
        check (task_type in ('comprehension', 'practice_exercise')),
    created_at timestamptz not null default now()
);
create index comprehension_tasks_item_id_idx on public.comprehension_tasks (item_id);

create table public.sync_history (
    id bigint generated always as identity primary key,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    device text not null,
    trigger text not null default 'manual',
    device_model text,
    os_version text,
    app_version text,
    created_at timestamptz not null default now()
);
create index sync_history_user_id_idx on public.sync_history (user_id);

create table public.dismissed_tips (
    id bigint generated always as identity primary key,
    user_id uuid not null default auth.uid() references auth.users (id) on delete cascade,
    tip_id text not null,
    created_at timestamptz not null default now(),
    unique (user_id, tip_id)
);

-- One trigger function keeps the timestamps honest: created_at is the insert time and
-- cannot be rewritten, updated_at moves on every insert and update.
create function public.set_row_timestamps() returns trigger
language plpgsql
set search_path = ''
as $$
begin
    if tg_op = 'INSERT' then
        new.created_at := now();
    else
        new.created_at := old.created_at;
    end if;
    new.updated_at := now();
    return new;
end
$$;

create trigger set_row_timestamps before insert or update on public.topics
    for each row execute function public.set_row_timestamps();
create trigger set_row_timestamps before insert or update on public.roadmap_items
    for each row execute function public.set_row_timestamps();
create trigger set_row_timestamps before insert or update on public.daily_schedules
    for each row execute function public.set_row_timestamps();
create trigger set_row_timestamps before insert or update on public.reminder_settings
    for each row execute function public.set_row_timestamps();
create trigger set_row_timestamps before insert or update on public.users
    for each row execute function public.set_row_timestamps();
